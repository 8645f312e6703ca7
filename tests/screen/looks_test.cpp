// Looks people can tell apart, as contrast ratios between the colours the
// screen draws and what it draws behind them. The side colours, the key
// prompt's yellow and the panel's fill are fixed; the fills behind them, the
// disabled look and every other colour of text are the look's own.
#include <algorithm>
#include <functional>

#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

constexpr ImU32 PANEL_FILL = IM_COL32(27, 27, 27, 255);
constexpr double READABLE = 4.5;  // the contrast that body text needs

double contrast_of(const Text& text) { return contrast_ratio(blend(text.colour, text.backdrop), text.backdrop); }

// The most any fill could give a colour: black's or white's contrast with it.
double best_contrast(ImU32 colour) {
    return std::max(contrast_ratio(colour, IM_COL32(0, 0, 0, 255)),
                    contrast_ratio(colour, IM_COL32(255, 255, 255, 255)));
}

bool is_fixed_colour(ImU32 colour) { return colour == RED || colour == GREEN || colour == YELLOW; }

std::string describe(const Text& text) {
    return "\"" + text.text + "\" in " + colour_name(text.colour) + " on " + colour_name(text.backdrop);
}

// How the hide side's run button looks: its caption's contrast with its fill,
// and the colours of its outline (whatever lies on its edge but the fill).
struct RunButtonLook {
    double caption = 0.0;
    std::vector<ImU32> outline;
};

RunButtonLook hide_run_button(const Screen& screen) {
    const Text* caption = screen.text("💾 RUN ENCRYPTION");
    const Item* button = screen.item("💾 RUN ENCRYPTION");
    if (caption == nullptr || button == nullptr) return {};
    RunButtonLook look{contrast_of(*caption), screen.edge_colours(button->rect)};
    std::erase(look.outline, caption->backdrop);
    return look;
}

TEST_F(ScreenTest, DisabledRunButtonIsToldApartFromTheEnabledOneAtAGlance) {
    screen.frame();
    const RunButtonLook disabled = hide_run_button(screen);
    screen.app.key_text = "k";
    screen.frame();
    const RunButtonLook enabled = hide_run_button(screen);

    ASSERT_GT(enabled.caption, 1.0) << "no caption drawn";
    EXPECT_LE(disabled.caption, enabled.caption / 2) << "the disabled caption is at least twice as dark";
    ASSERT_EQ(enabled.outline.size(), 1u);
    EXPECT_EQ(colour_name(enabled.outline[0]), colour_name(RED)) << "outlined in the side colour";
    // Gone, or dimmed: at most half as far from the panel as the enabled
    // outline (a contrast of 1 is no difference at all).
    const double enabled_outline = contrast_ratio(RED, PANEL_FILL);
    for (const ImU32 outline : disabled.outline) {
        EXPECT_LE(contrast_ratio(blend(outline, PANEL_FILL), PANEL_FILL) - 1, (enabled_outline - 1) / 2)
            << colour_name(outline);
    }
}

struct Side {
    const char* name;
    Mode mode;
    const char* entry;
    const char* run;
    ImU32 colour;
};

class SideLookTest : public ScreenTest, public ::testing::WithParamInterface<Side> {
protected:
    SideLookTest() {
        screen.app.mode = GetParam().mode;
        screen.app.key_text = "k";
        // The first frame, and the one in which the key field takes the focus.
        screen.frame();
        screen.frame();
    }
};

// The selected entry and the run button stand on fills of the look's own:
// the side colour on them is within a fifth of the best contrast any fill
// could give it, and the selected entry shows against the panel (3:1, the
// contrast a control's state needs).
TEST_P(SideLookTest, SideColourStandsAtItsBestOnTheSelectedEntryAndTheRunButton) {
    const Side& side = GetParam();
    for (const char* label : {side.entry, side.run}) {
        const Text* text = screen.text(label);
        ASSERT_NE(text, nullptr) << label;
        EXPECT_EQ(colour_name(text->colour), colour_name(side.colour)) << label;
        EXPECT_GE(contrast_of(*text), 0.8 * best_contrast(side.colour)) << describe(*text);
    }
    const Item* entry = screen.item(side.entry);
    double mark = 1.0;
    for (const ImU32 colour : screen.edge_colours(entry->rect)) {
        mark = std::max(mark, contrast_ratio(blend(colour, PANEL_FILL), PANEL_FILL));
    }
    EXPECT_GE(mark, 3.0) << "the selected entry's mark hardly shows on the panel";
}

// Under the mouse and while pressed, both entries and the run button keep
// their captions readable, and never less so than on the panel.
TEST_P(SideLookTest, HoveredAndPressedSideItemsStayReadable) {
    const Side& side = GetParam();
    const std::pair<const char*, ImU32> items[] = {{"🔒 ENCRYPT", RED}, {"🔓 DECRYPT", GREEN}, {side.run, side.colour}};
    for (const auto& [label, colour] : items) {
        auto expect_readable = [&, label = label, colour = colour](const char* state) {
            const Text* text = screen.text(label);
            ASSERT_NE(text, nullptr) << label;
            EXPECT_EQ(colour_name(text->colour), colour_name(colour)) << label;
            EXPECT_GE(contrast_of(*text), READABLE) << describe(*text) << " " << state;
            EXPECT_GE(contrast_of(*text), contrast_ratio(colour, PANEL_FILL)) << describe(*text) << " " << state;
        };
        screen.hover(label);
        expect_readable("hovered");
        screen.hold(label);
        expect_readable("pressed");
        screen.let_go_elsewhere();
    }
    EXPECT_EQ(screen.app.status, "SYSTEM READY") << "nothing was clicked";
}

INSTANTIATE_TEST_SUITE_P(Sides, SideLookTest,
                         ::testing::Values(Side{"Hide", Mode::ENCRYPT, "🔒 ENCRYPT", "💾 RUN ENCRYPTION", RED},
                                           Side{"Reveal", Mode::DECRYPT, "🔓 DECRYPT", "🔓 RUN DECRYPTION", GREEN}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ScreenState {
    const char* name;
    std::function<void(Screen&)> enter;
};

class OwnTextTest : public ScreenTest, public ::testing::WithParamInterface<ScreenState> {
protected:
    void expect_readable(const std::string& when) {
        for (const Text& text : screen.texts()) {
            if (is_fixed_colour(text.colour)) continue;
            ASSERT_EQ(text.backdrop >> IM_COL32_A_SHIFT, 255u) << describe(text) << ": nothing opaque behind it";
            EXPECT_GE(contrast_of(text), READABLE) << describe(text) << " " << when;
        }
    }
};

// Every text in a colour of the look's own, in each state of the screen and
// with each item under the mouse and pressed.
TEST_P(OwnTextTest, EveryTextInTheLooksOwnColoursIsReadable) {
    GetParam().enter(screen);
    expect_readable("");
    std::vector<std::string> labels;
    for (const Item& item : screen.items()) {
        // Items with a visible label, and the key field; not the windows themselves.
        if (item.label == "##key_text" ||
            (!item.label.empty() && item.label.rfind("##", 0) != 0 && item.label != "Debug##Default")) {
            labels.push_back(item.label);
        }
    }
    ASSERT_GE(labels.size(), 5u);
    for (const std::string& label : labels) {
        if (screen.item(label) == nullptr) continue;
        screen.hover(label);
        expect_readable("with " + label + " hovered");
        screen.hold(label);
        expect_readable("with " + label + " pressed");
        screen.let_go_elsewhere();
    }
}

INSTANTIATE_TEST_SUITE_P(States, OwnTextTest,
                         ::testing::Values(ScreenState{"AtStart", [](Screen& screen) { screen.frame(); }},
                                           ScreenState{"KeyShownAndSelected",
                                                       [](Screen& screen) {
                                                           screen.app.key_text = "abc";
                                                           screen.app.show_key = true;
                                                           screen.frame();
                                                           screen.click("##key_text");
                                                           screen.press(ImGuiKey_A, ImGuiMod_Ctrl);
                                                       }},
                                           ScreenState{"RevealSideWithAVault",
                                                       [](Screen& screen) {
                                                           screen.app.mode = Mode::DECRYPT;
                                                           screen.app.key_text = "k";
                                                           screen.app.image_path = "/photos/vault.png";
                                                           screen.frame();
                                                       }},
                                           ScreenState{"AboutOpen",
                                                       [](Screen& screen) {
                                                           screen.app.show_about = true;
                                                           for (int i = 0; i < 3; ++i) screen.frame();
                                                       }}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace screen_test
