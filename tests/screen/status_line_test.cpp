// The status line under the mode panel: the key prompt while the key is
// empty, else the status in the side colour, changed in the frame of a click.
#include "screen/long_run.h"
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

namespace screen_test {
namespace {

struct RunCase {
    const char* name;
    Mode mode;
    RunStep step;
    const char* text;
};

class RunningStatusTest : public ScreenTest, public ::testing::WithParamInterface<RunCase> {};

// The step in the side colour where the status stands, over a bar in that
// colour that grows with the step.
TEST_P(RunningStatusTest, ARunShowsItsStepOverABar) {
    screen.app.key_text = "k";
    screen.app.mode = GetParam().mode;
    const ImU32 side = GetParam().mode == Mode::ENCRYPT ? RED : GREEN;
    std::vector<float> widths;
    for (const double done : {0.25, 0.75}) {
        screen.app.running = RunState{GetParam().step, done};
        screen.frame();
        expect_status(GetParam().text, side);
        const std::vector<Rect> bars = screen.filled_rects(side);
        ASSERT_FALSE(bars.empty()) << "no bar";
        const Rect& bar = bars.back();
        EXPECT_GT(bar.min.y, screen.status_line().rect.max.y) << "the bar is under the step";
        widths.push_back(bar.max.x - bar.min.x);
    }
    EXPECT_NEAR(widths[1], 3 * widths[0], 2.0f) << "the bar's fill follows the fraction";
    screen.app.running.reset();
    screen.frame();
    expect_status("SYSTEM READY", side);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RunningStatusTest,
    ::testing::Values(RunCase{"ReadingPhoto", Mode::ENCRYPT, RunStep::READING_PHOTO, "Reading photo"},
                      RunCase{"DerivingKey", Mode::ENCRYPT, RunStep::DERIVING_KEY, "Deriving key"},
                      RunCase{"HidingFile", Mode::ENCRYPT, RunStep::HIDING_FILE, "Hiding file"},
                      RunCase{"WritingVault", Mode::ENCRYPT, RunStep::WRITING_VAULT, "Writing vault"},
                      RunCase{"SavingVault", Mode::ENCRYPT, RunStep::SAVING_VAULT, "Saving vault"},
                      RunCase{"ReadingVault", Mode::DECRYPT, RunStep::READING_VAULT, "Reading vault"},
                      RunCase{"DerivingKeyOfAVault", Mode::DECRYPT, RunStep::DERIVING_KEY, "Deriving key"},
                      RunCase{"SavingFile", Mode::DECRYPT, RunStep::SAVING_FILE, "Saving file"}),
    [](const auto& test) { return std::string(test.param.name); });

// A run asked for shows its first step at once, in the frames before it starts.
TEST_F(ScreenTest, ARunAskedForShowsItsFirstStepBeforeItStarts) {
    const struct {
        Mode side;
        bool hardened;
        RunStep first;
    } cases[] = {{Mode::ENCRYPT, false, RunStep::READING_PHOTO},
                 {Mode::ENCRYPT, true, RunStep::DERIVING_KEY},
                 {Mode::DECRYPT, false, RunStep::READING_VAULT}};
    for (const auto& c : cases) {
        screen.app.hardened_vault = c.hardened;
        request_run(screen.app, c.side, "vault.png");
        ASSERT_TRUE(screen.app.running);
        EXPECT_EQ(screen.app.running->step, c.first);
        EXPECT_EQ(screen.app.running->done, 0.0);
        ASSERT_TRUE(screen.app.run_request);
        EXPECT_EQ(screen.app.run_request->side, c.side);
        screen.app.run_request.reset();
    }
}

}  // namespace
}  // namespace screen_test
