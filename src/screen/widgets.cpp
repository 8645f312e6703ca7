#include "screen/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/file_dialogs.h"
#include "vault/file_names.h"

namespace orrelin {

namespace {

constexpr float SEPARATOR_HEIGHT = 6.0f;
constexpr float SEPARATOR_LINE = 1.0f;
constexpr float GROUP_MARGIN = 6.0f;
constexpr float RUN_BUTTON_HEIGHT = 35.0f;

// Dear ImGui has no public call that narrows the layout inside a window, so
// the group frame moves the right edges of the current window's work
// rectangle (where "the width still available" ends) and of its content
// region (where labels wrap). These two functions are the one place that
// touches them, through imgui_internal.h.
GroupFrame::LayoutRight layout_right() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return {window->WorkRect.Max.x, window->ContentRegionRect.Max.x};
}

void set_layout_right(const GroupFrame::LayoutRight& right) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = right.work;
    window->ContentRegionRect.Max.x = right.content;
}

ImU32 resolve_colour(const LabelLook& look) {
    if (look.colour) return *look.colour;
    if (look.strong) return STRONG_TEXT_COLOUR;
    return ImGui::GetColorU32(ImGuiCol_Text);
}

}  // namespace

void label(std::string_view text, const LabelLook& look) {
    ImGui::PushFont(text_style_font(look.style));
    ImGui::PushStyleColor(ImGuiCol_Text, resolve_colour(look));
    if (look.wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (look.wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void heading(std::string_view text) {
    label(text, LabelLook().in(TextStyle::HEADING).unwrapped());
}

void add_space(float size) {
    // The item spacing below the last item is already there.
    const float extra = points(size) - ImGui::GetStyle().ItemSpacing.y;
    if (extra > 0.0f) ImGui::Dummy(ImVec2(0.0f, extra));
}

void draw_separator() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = points(SEPARATOR_HEIGHT);
    ImGui::Dummy(ImVec2(width, height));
    // Whole pixels, so the line is sharp.
    const float thickness = std::max(1.0f, std::round(points(SEPARATOR_LINE)));
    const float top = std::floor(start.y + (height - thickness) / 2.0f);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(start.x, top), ImVec2(start.x + width, top + thickness),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
}

bool selectable_label(const char* text, bool selected, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ImGui::Selectable(text, selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(text, nullptr, true));
    ImGui::PopStyleColor();
    return clicked;
}

bool outlined_button(const char* caption, ImU32 colour, ImVec2 min_size) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0f, std::round(points(1.0f))));
    ImGui::PushStyleColor(ImGuiCol_Border, colour);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 caption_size = ImGui::CalcTextSize(caption, nullptr, true);
    const ImVec2 size(std::max(min_size.x, caption_size.x + style.FramePadding.x * 2.0f),
                      std::max(min_size.y, caption_size.y + style.FramePadding.y * 2.0f));
    const bool clicked = ImGui::Button(caption, size);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return clicked;
}

bool run_button(const char* caption, ImU32 colour) {
    return outlined_button(caption, colour, ImVec2(ImGui::GetContentRegionAvail().x, points(RUN_BUTTON_HEIGHT)));
}

void draw_file_row(const char* caption, const char* hint, std::optional<std::filesystem::path>& target,
                   std::optional<DroppedFiles>& dropped) {
    if (ImGui::Button(caption)) target = platform::choose_file_to_open();
    ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine();
    label(hint, LabelLook().unwrapped());
    row.Add(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (dropped && row.Contains(ImVec2(dropped->x, dropped->y))) take_dropped_file(dropped, target);
}

void take_dropped_file(std::optional<DroppedFiles>& dropped, std::optional<std::filesystem::path>& target) {
    if (!dropped) return;
    target = dropped->paths.front();
    dropped.reset();
}

void path_label(const std::filesystem::path& path) {
    label(display_path(path), LabelLook().in(TextStyle::SMALL));
}

GroupFrame::GroupFrame() {
    start_ = ImGui::GetCursorScreenPos();
    margin_ = points(GROUP_MARGIN);
    // Narrow the layout by the right margin, so "the width still available"
    // and label wrapping end inside the frame.
    saved_right_ = layout_right();
    set_layout_right({saved_right_.work - margin_, saved_right_.content - margin_});
    ImGui::SetCursorScreenPos(start_ + ImVec2(margin_, margin_));
    ImGui::BeginGroup();
}

GroupFrame::~GroupFrame() {
    ImGui::EndGroup();
    set_layout_right(saved_right_);
    const ImVec2 content_end = ImGui::GetItemRectMax();
    const ImVec2 end = content_end + ImVec2(margin_, margin_);
    // The frame takes the place of its content in the layout.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(end - start_);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float outline = std::max(1.0f, std::round(points(style.ChildBorderSize)));
    ImGui::GetWindowDrawList()->AddRect(start_, end, ImGui::GetColorU32(ImGuiCol_Border), style.ChildRounding, ImDrawFlags_None,
                              outline);
}

}  // namespace orrelin
