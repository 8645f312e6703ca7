// The keyboard: where the focus starts, the order Tab moves it in, Enter in
// the key field and Escape in the About window.
#include <vector>

#include "screen/screen_test.h"
#include "support/test_support.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace screen_test {
namespace {

// The window shell draws the first frame and then more until the screen
// settles; the toolkit moves the focus in the frame after it was asked for.
void start(Screen& screen) {
    screen.frame();
    screen.frame();
}

std::string focused_label(const Screen& screen) {
    const Item* item = screen.focused();
    return item != nullptr ? item->label : "<nothing>";
}

bool has_focus(const Screen& screen, std::string_view label) {
    const Item* item = screen.item(label);
    return item != nullptr && screen.focused() != nullptr && screen.focused()->id == item->id;
}

TEST_F(ScreenTest, TypingAtStartGoesIntoTheKeyFieldAndAClickAsTheFocusArrivesStillCounts) {
    start(screen);
    EXPECT_TRUE(has_focus(screen, "##key_text")) << focused_label(screen) << " has the focus";
    screen.type("abc");
    EXPECT_EQ(screen.app.key_text, "abc");
    expect_status("SYSTEM READY", RED);

    // The field takes the focus in the second frame; a button pressed in
    // that frame still gets the click.
    const ImVec2 at = screen.item("📷 Open Photo")->rect.centre();
    Screen clicked;
    clicked.frame();
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    clicked.frame();
    EXPECT_TRUE(has_focus(clicked, "📷 Open Photo")) << focused_label(clicked) << " has the focus";
    fake_platform::answer_open(std::nullopt);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    clicked.frame();
    EXPECT_EQ(fake_platform::open_dialogs_shown(), 1);
}

struct TabOrder {
    const char* name;
    Mode mode;
    const char* key;
    ImGuiKey modifier;               // ImGuiMod_Shift goes backwards
    std::vector<std::string> order;  // the items Tab reaches one by one from the key field, back to it
};

class TabOrderTest : public ScreenTest, public ::testing::WithParamInterface<TabOrder> {};

TEST_P(TabOrderTest, TabFollowsTheReadingOrderAndComesBackToTheKeyField) {
    const TabOrder& c = GetParam();
    screen.app.mode = c.mode;
    screen.app.key_text = c.key;
    start(screen);
    ASSERT_TRUE(has_focus(screen, "##key_text")) << focused_label(screen) << " has the focus";
    for (const std::string& next : c.order) {
        screen.press(ImGuiKey_Tab, c.modifier);
        EXPECT_TRUE(has_focus(screen, next))
            << "expected " << next << ", " << focused_label(screen) << " has the focus";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TabOrderTest,
                         ::testing::Values(TabOrder{"HideSide",
                                                    Mode::ENCRYPT,
                                                    "k",
                                                    ImGuiKey_None,
                                                    {"🙈", "🔒 ENCRYPT", "🔓 DECRYPT", "📷 Open Photo", "📄 Open Secret",
                                                     "💾 RUN ENCRYPTION", "ABOUT", "QUIT", "##key_text"}},
                                           // A disabled button takes no focus.
                                           TabOrder{"HideSideWithoutKey",
                                                    Mode::ENCRYPT,
                                                    "",
                                                    ImGuiKey_None,
                                                    {"🙈", "🔒 ENCRYPT", "🔓 DECRYPT", "📷 Open Photo", "📄 Open Secret",
                                                     "ABOUT", "QUIT", "##key_text"}},
                                           TabOrder{"RevealSide",
                                                    Mode::DECRYPT,
                                                    "",
                                                    ImGuiKey_None,
                                                    {"🙈", "🔒 ENCRYPT", "🔓 DECRYPT", "📂 Open Vault", "🔓 RUN DECRYPTION",
                                                     "ABOUT", "QUIT", "##key_text"}},
                                           TabOrder{"Backwards",
                                                    Mode::ENCRYPT,
                                                    "k",
                                                    ImGuiMod_Shift,
                                                    {"QUIT", "ABOUT", "💾 RUN ENCRYPTION", "📄 Open Secret",
                                                     "📷 Open Photo", "🔓 DECRYPT", "🔒 ENCRYPT", "🙈", "##key_text"}}),
                         [](const auto& test) { return std::string(test.param.name); });

class EnterKeyTest : public ScreenTest, public ::testing::WithParamInterface<ImGuiKey> {};

TEST_P(EnterKeyTest, EnterInTheKeyFieldPressesTheHideRunButtonOnceItIsEnabled) {
    // A photo and a secret that pass the checks made before the save dialog.
    const testing_support::TempDir folder;
    screen.app.image_path = folder / "photo.png";
    ASSERT_TRUE(store_vault_png(testing_support::pattern_raster(16, 16), *screen.app.image_path).ok());
    screen.app.secret_path = folder / "note.txt";
    testing_support::write_text(*screen.app.secret_path, "note");
    start(screen);
    screen.press(GetParam());
    EXPECT_TRUE(fake_platform::save_names_proposed().empty()) << "the run button is disabled while the key is empty";

    screen.type("k");
    fake_platform::answer_save(std::nullopt);
    screen.press(GetParam());
    EXPECT_EQ(fake_platform::save_names_proposed().size(), 1u) << "the save dialog of the hide";
    // The field keeps the focus with the key selected, so typing goes on
    // there and a key typed again replaces it.
    screen.type("x");
    EXPECT_EQ(screen.app.key_text, "x");
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterKeyTest, ::testing::Values(ImGuiKey_Enter, ImGuiKey_KeypadEnter),
                         [](const auto& test) {
                             return std::string(test.param == ImGuiKey_Enter ? "Enter" : "KeypadEnter");
                         });

TEST_F(ScreenTest, EnterInTheKeyFieldPressesTheRevealRunButton) {
    screen.app.mode = Mode::DECRYPT;
    start(screen);
    screen.type("k");
    screen.press(ImGuiKey_Enter);
    expect_status("ERROR: No Vault Image Loaded", GREEN);
}

TEST_F(ScreenTest, EscapeClosesTheAboutWindowAsDoneDoes) {
    screen.app.key_text = "key";
    start(screen);
    screen.click("ABOUT");
    screen.frame();
    ASSERT_NE(screen.item("DONE"), nullptr);
    screen.press(ImGuiKey_Escape);
    EXPECT_FALSE(screen.app.show_about);
    EXPECT_EQ(screen.item("DONE"), nullptr) << "the window is gone";
    EXPECT_EQ(screen.app.key_text, "key");
    // The keyboard focus is back on the button that opened it, from the
    // frame after the window went.
    screen.frame();
    EXPECT_TRUE(has_focus(screen, "ABOUT")) << focused_label(screen) << " has the focus";

    screen.click("ABOUT");
    EXPECT_TRUE(screen.app.show_about) << "and it opens again";
}

}  // namespace
}  // namespace screen_test
