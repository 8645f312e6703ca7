// The title row (heading, ABOUT, QUIT) and the About window.
#include <algorithm>

#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

constexpr const char* ABOUT_TITLE = "System Information";

class TitleRowWidthTest : public ScreenTest, public ::testing::WithParamInterface<float> {};

TEST_P(TitleRowWidthTest, HeadingAtTheLeftQuitAtTheRightEndAboutToItsLeft) {
    Screen wide(ImVec2(GetParam(), 520));
    wide.frame();
    const Text* title = wide.text("Orrelin 1.4.3");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font, wide.font(18.0f)) << "the heading style";
    EXPECT_NEAR(title->rect.min.x, 8.0f, 1.0f);

    const Item* quit = wide.item("QUIT");
    const Item* about = wide.item("ABOUT");
    ASSERT_TRUE(quit && about);
    EXPECT_FLOAT_EQ(quit->rect.max.x, GetParam() - 8.0f);
    EXPECT_FLOAT_EQ(about->rect.max.x + 8.0f, quit->rect.min.x) << "one item spacing apart";
    EXPECT_FLOAT_EQ(about->rect.min.y, quit->rect.min.y) << "one row";
    EXPECT_LT(title->rect.min.y, quit->rect.max.y);
}

INSTANTIATE_TEST_SUITE_P(Widths, TitleRowWidthTest, ::testing::Values(420.0f, 800.0f));

TEST_F(ScreenTest, AboutShowsTheWindowInTheFrameOfTheClickAndDoneHidesItFromTheNext) {
    screen.frame();
    EXPECT_EQ(screen.item(ABOUT_TITLE), nullptr);
    screen.click("ABOUT");
    EXPECT_TRUE(screen.app.show_about);
    // Dear ImGui measures a new auto-sized window in its first frame, with
    // its items clipped away, and draws it from the second.
    std::vector<ImGuiID> first_frame_ids;
    for (const Item& item : screen.items()) {
        if (item.window == ABOUT_TITLE) first_frame_ids.push_back(item.id);
    }
    screen.frame();
    ASSERT_NE(screen.item("DONE"), nullptr);
    EXPECT_EQ(screen.item("DONE")->window, ABOUT_TITLE);
    EXPECT_NE(std::find(first_frame_ids.begin(), first_frame_ids.end(), screen.item("DONE")->id), first_frame_ids.end())
        << "the About window's content ran in the frame of the click";

    screen.click("ABOUT");
    EXPECT_TRUE(screen.app.show_about) << "ABOUT does not toggle";

    screen.click("DONE");
    EXPECT_FALSE(screen.app.show_about);
    EXPECT_NE(screen.item("DONE"), nullptr) << "still drawn in the frame of its click";
    screen.frame();
    EXPECT_EQ(screen.item("DONE"), nullptr);
    EXPECT_EQ(screen.item(ABOUT_TITLE), nullptr);

    screen.click("ABOUT");
    EXPECT_NE(screen.item("DONE"), nullptr) << "opens again";
}

TEST_F(ScreenTest, AboutWindowIsCentredWithItsHeadingCreditsAndNoCloseOrCollapseButton) {
    screen.app.show_about = true;
    for (int i = 0; i < 3; ++i) screen.frame();

    const Item* window = screen.item(ABOUT_TITLE);
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->rect.centre().x, 210.0f, 1.0f);
    EXPECT_NEAR(window->rect.centre().y, 260.0f, 1.0f);
    for (const Item& item : screen.items()) {
        EXPECT_TRUE(item.label != "#CLOSE" && item.label != "#COLLAPSE") << item.label;
    }

    const std::vector<Text> texts = screen.texts_in(ABOUT_TITLE);
    ASSERT_GE(texts.size(), 8u);
    const Text& heading = texts[1];  // after the window's title
    EXPECT_EQ(texts[0].text, ABOUT_TITLE);
    EXPECT_EQ(heading.text, "O.R.L. v1.4.3");
    EXPECT_EQ(heading.font, screen.font(18.0f));
    EXPECT_NEAR(heading.rect.centre().x, window->rect.centre().x, 1.0f) << "centred";

    // Two boxes of three lines: caption (body, ends in a colon), name line
    // (strong), note (small); the first note has an em dash.
    for (int box = 0; box < 2; ++box) {
        const Text& caption = texts[static_cast<std::size_t>(2 + box * 3)];
        const Text& name = texts[static_cast<std::size_t>(3 + box * 3)];
        const Text& note = texts[static_cast<std::size_t>(4 + box * 3)];
        EXPECT_EQ(caption.font, screen.font(12.5f));
        EXPECT_EQ(caption.text.back(), ':');
        EXPECT_EQ(name.font, screen.font(12.5f));
        EXPECT_EQ(colour_name(name.colour), colour_name(IM_COL32(255, 255, 255, 255))) << "strong";
        EXPECT_NE(name.colour, caption.colour);
        EXPECT_EQ(note.font, screen.font(9.0f));
        EXPECT_LT(caption.rect.min.y, name.rect.min.y);
        EXPECT_LT(name.rect.min.y, note.rect.min.y);
        EXPECT_EQ(note.text.find("—") != std::string::npos, box == 0) << note.text;
    }
    EXPECT_LT(texts[4].rect.min.y, texts[5].rect.min.y) << "the first version's box comes first";
    EXPECT_NE(texts[3].text.find("original author"), std::string::npos);
    EXPECT_NE(texts[6].text.find("Orrelin developers & "), std::string::npos);
    EXPECT_EQ(texts[8].text, "DONE");
}

TEST_F(ScreenTest, QuitEndsTheProcessWithStatusZeroFromInsideTheFrame) {
    screen.app.key_text = "secret key";
    screen.app.image_path = "/photos/beach.png";
    screen.app.show_about = true;  // QUIT works with the About window open
    screen.frame();
    screen.frame();
    try {
        screen.click("QUIT");
        FAIL() << "QUIT returned";
    } catch (const fake_platform::ProcessExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(fake_platform::open_dialogs_shown(), 0);
    EXPECT_TRUE(fake_platform::save_names_proposed().empty());
}

}  // namespace
}  // namespace screen_test
