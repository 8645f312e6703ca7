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

// The fills behind a text in a colour that is not the look's own (a side
// colour), for the item at rest, under the mouse and pressed.
struct Fills {
    ImU32 rest;
    ImU32 hovered;
    ImU32 pressed;
};

// Near white under the dark red of the hide side (6:1; white itself would
// give 7.1:1), near black under the green of the reveal side (5.7:1; black
// gives 6:1). Under the mouse the fill lightens and pressed it darkens, each
// keeping 4.5:1 with the side colour it is chosen for, and the green no less
// than on the panel.
constexpr Fills LIGHT_FILLS = {IM_COL32(235, 235, 235, 255), IM_COL32(250, 250, 250, 255),
                               IM_COL32(215, 215, 215, 255)};
constexpr Fills DARK_FILLS = {IM_COL32(10, 10, 10, 255), IM_COL32(20, 20, 20, 255), IM_COL32(0, 0, 0, 255)};

// How far a disabled button's outline goes from its colour towards the
// button's fill.
constexpr float DISABLED_OUTLINE_DIMMING = 0.6f;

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

// The relative luminance of an sRGB colour, as the Web Content
// Accessibility Guidelines define it, and the contrast ratio built on it.
float luminance(ImU32 colour) {
    auto linear = [colour](int shift) {
        const float c = static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(IM_COL32_R_SHIFT) + 0.7152f * linear(IM_COL32_G_SHIFT) + 0.0722f * linear(IM_COL32_B_SHIFT);
}

float contrast(ImU32 a, ImU32 b) {
    const float la = luminance(a);
    const float lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// `from` moved by `amount` (0 to 1) towards `to`, opaque.
ImU32 mix(ImU32 from, ImU32 to, float amount) {
    const ImVec4 a = ImGui::ColorConvertU32ToFloat4(from);
    const ImVec4 b = ImGui::ColorConvertU32ToFloat4(to);
    ImVec4 mixed = ImLerp(a, b, amount);
    mixed.w = 1.0f;
    return ImGui::ColorConvertFloat4ToU32(mixed);
}

// The fills of a button or selectable, pushed as style colours.
void push_fills(ImGuiCol rest, ImGuiCol hovered, ImGuiCol pressed, const Fills& fills) {
    ImGui::PushStyleColor(rest, fills.rest);
    ImGui::PushStyleColor(hovered, fills.hovered);
    ImGui::PushStyleColor(pressed, fills.pressed);
}

// Light fills under a dark colour, dark ones under a bright colour:
// whichever the colour stands out on more.
const Fills& fills_behind(ImU32 colour) {
    return contrast(colour, LIGHT_FILLS.rest) > contrast(colour, DARK_FILLS.rest) ? LIGHT_FILLS : DARK_FILLS;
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

void heading(std::string_view text) { label(text, LabelLook().in(TextStyle::HEADING).unwrapped()); }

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
    push_fills(ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, fills_behind(colour));
    const bool clicked =
        ImGui::Selectable(text, selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(text, nullptr, true));
    ImGui::PopStyleColor(4);
    // A dark fill hardly shows on the dark panel: an outline in the body
    // text's colour marks the selected entry (the side colour stays the
    // text's alone).
    if (selected) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(ImGuiCol_Text), 0.0f, ImDrawFlags_None,
                                            std::max(1.0f, std::round(points(1.0f))));
    }
    return clicked;
}

bool outlined_button(const char* caption, ImU32 colour, ImVec2 min_size, bool enabled) {
    const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Button);
    const Fills fills = enabled ? fills_behind(colour) : Fills{plain, plain, plain};
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, std::max(1.0f, std::round(points(1.0f))));
    ImGui::PushStyleColor(ImGuiCol_Border, enabled ? colour : mix(colour, plain, DISABLED_OUTLINE_DIMMING));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    push_fills(ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, fills);
    // The disabled look is the colours above, not the toolkit's fading of
    // everything, which left it hard to tell from the enabled one.
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled(!enabled);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 caption_size = ImGui::CalcTextSize(caption, nullptr, true);
    const ImVec2 size(std::max(min_size.x, caption_size.x + style.FramePadding.x * 2.0f),
                      std::max(min_size.y, caption_size.y + style.FramePadding.y * 2.0f));
    const bool clicked = ImGui::Button(caption, size);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar();
    return clicked;
}

bool run_button(const char* caption, ImU32 colour, bool enabled, bool entered) {
    const bool clicked =
        outlined_button(caption, colour, ImVec2(ImGui::GetContentRegionAvail().x, points(RUN_BUTTON_HEIGHT)), enabled);
    return clicked || (entered && enabled);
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

void path_label(const std::filesystem::path& path) { label(display_path(path), LabelLook().in(TextStyle::SMALL)); }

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
    ImGui::GetWindowDrawList()->AddRect(start_, end, ImGui::GetColorU32(ImGuiCol_Border), style.ChildRounding,
                                        ImDrawFlags_None, outline);
}

}  // namespace orrelin
