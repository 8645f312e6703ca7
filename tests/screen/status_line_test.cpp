// The status line under the mode panel: the key prompt while the key is
// empty, else the status in the side colour, changed in the frame of a click.
#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

TEST_F(ScreenTest, FirstFrameShowsTheKeyPromptNotSystemReady) {
    screen.frame();
    expect_status(KEY_PROMPT, YELLOW);
    EXPECT_EQ(screen.app.status, "SYSTEM READY");
    EXPECT_EQ(screen.app.mode, Mode::ENCRYPT);
    EXPECT_FALSE(screen.app.show_key);
    EXPECT_FALSE(screen.app.show_about);
    EXPECT_FALSE(screen.app.image_path || screen.app.secret_path);
}

struct PromptCase {
    const char* name;
    Mode mode;
    const char* status;
};

class KeyPromptTest : public ScreenTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(KeyPromptTest, EmptyKeyShowsTheYellowPromptWhateverStatusAndSide) {
    screen.app.mode = GetParam().mode;
    screen.app.status = GetParam().status;
    screen.frame();
    expect_status(KEY_PROMPT, YELLOW);
}

INSTANTIATE_TEST_SUITE_P(BothSides, KeyPromptTest,
                         ::testing::Values(PromptCase{"HideReady", Mode::ENCRYPT, "SYSTEM READY"},
                                           PromptCase{"HideError", Mode::ENCRYPT, "ERROR: No Photo Selected"},
                                           PromptCase{"RevealReady", Mode::DECRYPT, "READY TO DECRYPT"},
                                           PromptCase{"RevealComplete", Mode::DECRYPT, "DECRYPTION COMPLETE"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenTest, OneTypedBlankBringsBackTheStatusInTheSideColour) {
    screen.frame();
    screen.click("##key_text");
    screen.type(" ");
    EXPECT_EQ(screen.app.key_text, " ");
    expect_status("SYSTEM READY", RED);

    screen.app.mode = Mode::DECRYPT;
    screen.frame();
    expect_status("SYSTEM READY", GREEN);
}

TEST_F(ScreenTest, SideSwitchRecoloursTheStatusInTheFrameOfTheClick) {
    screen.app.key_text = "k";
    screen.frame();
    screen.click("🔓 DECRYPT");
    expect_status("READY TO DECRYPT", GREEN);
    EXPECT_NE(screen.text("1. VAULT IMAGE"), nullptr) << "the reveal panel shows in the same frame";
    EXPECT_EQ(screen.text("1. TARGET IMAGE"), nullptr);

    screen.click("🔒 ENCRYPT");
    expect_status("READY TO ENCRYPT", RED);
    EXPECT_NE(screen.text("1. TARGET IMAGE"), nullptr);
}

TEST_F(ScreenTest, LongStatusWrapsInsideThePanel) {
    screen.app.key_text = "k";
    screen.app.status = "ERROR: this message is much longer than the window is wide, so it has to wrap onto more lines";
    screen.frame();
    int lines = 0;
    for (const Text& text : screen.texts_in("##central_panel")) {
        if (text.colour != RED || text.rect.min.y < screen.item("💾 RUN ENCRYPTION")->rect.max.y) continue;
        ++lines;
        EXPECT_GE(text.rect.min.x, 8.0f);
        EXPECT_LE(text.rect.max.x, 420.0f - 8.0f) << text.text;
    }
    EXPECT_GE(lines, 2);
}

}  // namespace
}  // namespace screen_test
