// Small drawing helpers shared by the sections of the screen. Each draws into
// Dear ImGui's current window at the cursor, in the window's top-to-bottom
// layout; sizes are in points.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/vault_app.h"
#include "screen/text_styles.h"

namespace orrelin {

// How a label looks: LabelLook().in(TextStyle::SMALL).coloured(c) and so on.
struct LabelLook {
    TextStyle style = TextStyle::BODY;
    std::optional<ImU32> colour;  // wins over strong
    bool strong = false;          // brighter than body text
    bool wrap = true;             // wraps at the right edge of the layout

    LabelLook in(TextStyle text_style) const {
        LabelLook look = *this;
        look.style = text_style;
        return look;
    }
    LabelLook coloured(ImU32 text_colour) const {
        LabelLook look = *this;
        look.colour = text_colour;
        return look;
    }
    LabelLook made_strong() const {
        LabelLook look = *this;
        look.strong = true;
        return look;
    }
    LabelLook unwrapped() const {
        LabelLook look = *this;
        look.wrap = false;
        return look;
    }
};

// A label; plain text has no id and no click. It is drawn in its visual
// order (screen/display_order.h): a name in a right-to-left script reads as
// that script writes it.
void label(std::string_view text, const LabelLook& look = LabelLook());

// A label in the heading style, which never wraps.
void heading(std::string_view text);

// A space of `size` points below the last item, on top of the normal spacing
// between items.
void add_space(float size);

// A horizontal line 1 point wide across the layout's width, in the middle of
// 6 points of height.
void draw_separator();

// A selectable label of strong text in `colour`, only as wide as its text.
// Its fills (selected, under the mouse, pressed) are light under a dark
// colour and dark under a bright one, whichever the colour stands out on
// more; while selected it is outlined as well. Gives whether it was clicked
// in this frame.
bool selectable_label(const char* text, bool selected, ImU32 colour);

// A button whose caption is in `colour`, on fills chosen as a selectable
// label's, with a 1-point outline in `colour`, at least `min_size` pixels
// big. Disabled, it takes the plain button fill, on which the caption hardly
// stands out, its outline is dimmed, and it ignores clicks. Gives whether it
// was clicked.
bool outlined_button(const char* caption, ImU32 colour, ImVec2 min_size, bool enabled = true);

// The run button of a panel: an outlined button in `colour`, as wide as the
// width still available and 35 points high, disabled unless `enabled`. Gives
// whether it was pressed in this frame: clicked, or `entered` (Enter in the
// key field), while enabled.
bool run_button(const char* caption, ImU32 colour, bool enabled, bool entered);

// A button and a hint after it. A click shows the open-file dialog at once
// and stores its answer in `target`, a chosen path or none. Files dropped on
// the row, its button or its hint, fill it as the dialog would.
void draw_file_row(const char* caption, const char* hint, std::optional<std::filesystem::path>& target,
                   std::optional<DroppedFiles>& dropped);

// Files dropped and not yet taken fill `target` with the first of them.
void take_dropped_file(std::optional<DroppedFiles>& dropped, std::optional<std::filesystem::path>& target);

// A whole path in the small text style, its invalid parts shown as U+FFFD.
void path_label(const std::filesystem::path& path);

// The standard group frame: an inner margin of 6 points on every side, a
// 1-point outline in the border colour with a corner radius of 2 points, no
// fill. Its content is laid out top to bottom; the frame is as wide as the
// content and its margins, and the content's "available width" ends at the
// inner margin.
class GroupFrame {
public:
    struct LayoutRight {
        float work;     // the right edge of the window's work rectangle
        float content;  // the right edge of its content region
    };

    GroupFrame();
    ~GroupFrame();
    GroupFrame(const GroupFrame&) = delete;
    GroupFrame& operator=(const GroupFrame&) = delete;

private:
    ImVec2 start_;
    float margin_;
    LayoutRight saved_right_;
};

}  // namespace orrelin
