#include "screen/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/file_dialogs.h"
#include "screen/display_order.h"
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

// Where Dear ImGui breaks the lines of a text that wraps at the layout's
// right edge from the cursor on, in the current font: its own word wrapping,
// measured as it measures a wrapped text.
LineFit wrapping_at_layout_edge() {
    const float width = ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), 0.0f);
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    return [font, scale, width](std::string_view rest) {
        const char* end = font->CalcWordWrapPositionA(scale, rest.data(), rest.data() + rest.size(), width);
        return static_cast<std::size_t>(end - rest.data());
    };
}

}  // namespace

void label(std::string_view text, const LabelLook& look) {
    ImGui::PushFont(text_style_font(look.style));
    ImGui::PushStyleColor(ImGuiCol_Text, resolve_colour(look));
    if (drawn_as_stored(text)) {
        if (look.wrap) ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        if (look.wrap) ImGui::PopTextWrapPos();
    } else {
        // Wrapped by Dear ImGui, a reordered text would break at the wrong
        // end of a right-to-left run: it is broken into lines where Dear
        // ImGui would break it, and each line is ordered on its own.
        const std::string shown = look.wrap ? visual_lines(text, wrapping_at_layout_edge()) : visual_order(text);
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    }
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

void draw_file_row(const char* caption, const char* hint, std::optional<std::filesystem::path>& target) {
    if (ImGui::Button(caption)) target = platform::choose_file_to_open();
    ImGui::SameLine();
    label(hint, LabelLook().unwrapped());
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
