// A headless screen: a Dear ImGui context with no window and no GPU, driven
// frame by frame. Dear ImGui's test hooks report each item's label and
// rectangle; plain texts, which have no id, are read back from the draw data
// with their colours and fonts.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fonts.h"
#include "app/vault_app.h"

using namespace orrelin;

namespace screen_test {

struct Rect {
    ImVec2 min;
    ImVec2 max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// An item with an id (button, field, selectable, window) seen in a frame.
struct Item {
    ImGuiID id = 0;
    std::string label;  // as given, "###" part included
    Rect rect;
    std::string window;  // name of the window it was drawn in
};

// One line of text as drawn: consecutive glyphs of one font and colour.
struct Text {
    std::string text;  // UTF-8, blanks restored from the glyph advances
    ImU32 colour = 0;
    const ImFont* font = nullptr;
    Rect rect;                 // from the pen at the first glyph to the last glyph's advance, one line high
    std::string window;        // name of the window whose draw list holds it
    std::vector<Rect> glyphs;  // the quad of each drawn glyph
    // What lies behind the text: the fills its window drew under its first
    // glyph before it, blended in drawing order; 0 when none was drawn.
    ImU32 backdrop = 0;
};

class Screen {
public:
    // A screen of the given size in pixels and content scale, with the app
    // made by create_app.
    explicit Screen(ImVec2 size = ImVec2(420, 520), float content_scale = 1.0f);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    VaultApp app;

    // Draws one frame and records what it drew. Before it, as the window
    // shell does, the font atlas takes in the characters the state shows.
    void frame();
    // The window moved to a screen of another density: the atlas and sizes
    // are made anew at once, as the shell does before the next frame.
    void set_content_scale(float content_scale);
    // Moves the mouse onto the item, presses and releases: three frames, of
    // which the last is the frame of the click.
    void click(std::string_view label);
    // Types text into the item with keyboard focus: one frame.
    void type(std::string_view utf8);
    // Presses and releases `key`, with `modifier` (ImGuiMod_Ctrl, ...) held
    // around it: a frame for each change.
    void press(ImGuiKey key, ImGuiKey modifier = ImGuiKey_None);
    // Moves the mouse onto the item: two frames, the last with it there.
    void hover(std::string_view label);
    // Moves the mouse onto the item and holds the button down on it, a frame
    // each; let_go_elsewhere() ends the hold without a click.
    void hold(std::string_view label);
    // Moves the mouse off the window and releases the button: two frames.
    void let_go_elsewhere();

    // What the last frame drew.
    const std::vector<Item>& items() const { return items_; }
    const std::vector<Text>& texts() const { return texts_; }
    // The item whose label, or whose label's visible part (before "##"), is `label`.
    const Item* item(std::string_view label) const;
    // The first text that reads exactly `text`.
    const Text* text(std::string_view text) const;
    // The last text the central panel drew: the status line.
    const Text& status_line() const;
    // Every text the named window drew, in drawing order.
    std::vector<Text> texts_in(std::string_view window) const;
    // Plain filled rectangles of one colour the last frame drew.
    std::vector<Rect> filled_rects(ImU32 colour) const;
    // The colours the last frame drew along the edges of `rect` (within 1.5
    // pixels of them), glyphs and fully transparent vertices left out: an
    // item's fill, and its outline if it has one.
    std::vector<ImU32> edge_colours(const Rect& rect) const;
    // The item that held the keyboard focus after the last frame, if any.
    const Item* focused() const;

    ImFont* font(float size_points) const;  // the text style of that size
    // How often the atlas was built, the first build included.
    int atlas_builds() const { return atlas_builds_; }
    // How many times the runs after the frames so far reported their progress.
    int pulses() const { return pulses_; }
    ImGuiContext& context() { return *context_; }

    // Called by the test hooks.
    void record_item(ImGuiID id, const ImRect& rect);
    void record_label(ImGuiID id, const char* label);

private:
    void read_texts();
    void refresh_fonts();

    ImGuiContext* context_ = nullptr;
    float scale_ = 1.0f;
    ScreenFonts fonts_;
    int atlas_builds_ = 0;
    int pulses_ = 0;
    std::vector<Item> items_;
    std::vector<Text> texts_;
};

// Colours as "RGB(r, g, b, a)" in test messages.
std::string colour_name(ImU32 colour);

// `top` drawn over `bottom` with top's alpha; the result is opaque when
// bottom is.
ImU32 blend(ImU32 top, ImU32 bottom);

// The contrast ratio of two opaque colours by the relative luminance of
// sRGB colours that the Web Content Accessibility Guidelines define: from
// 1 (the same luminance) to 21 (black and white).
double contrast_ratio(ImU32 a, ImU32 b);

}  // namespace screen_test
