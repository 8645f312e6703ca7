// The key row (field and mask toggle) and the mode row (ENCRYPT | DECRYPT).
#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

// The text drawn inside the key field.
std::string field_text(const Screen& screen) {
    const Item* field = screen.item("##key_text");
    if (field == nullptr) return "<no field>";
    for (const Text& text : screen.texts()) {
        if (text.rect.min.x >= field->rect.min.x && text.rect.max.x <= field->rect.max.x &&
            text.rect.min.y >= field->rect.min.y && text.rect.max.y <= field->rect.max.y + 1.0f) {
            return text.text;
        }
    }
    return "";
}

TEST_F(ScreenTest, KeyFieldIsTwoHundredPointsAndTypingEditsTheKey) {
    screen.frame();
    ASSERT_NE(screen.text("Encryption Key:"), nullptr);
    EXPECT_FLOAT_EQ(screen.item("##key_text")->rect.width(), 200.0f);
    screen.click("##key_text");
    screen.type("pass word");
    EXPECT_EQ(screen.app.key_text, "pass word");
    screen.type("€");
    EXPECT_EQ(screen.app.key_text, "pass word€");
}

TEST_F(ScreenTest, ToggleUnmasksFromTheNextFrameAndMasksAgain) {
    screen.app.key_text = "abc";
    screen.frame();
    EXPECT_EQ(field_text(screen), "***");
    ASSERT_NE(screen.item("🙈"), nullptr);
    const ImGuiID toggle_id = screen.item("🙈")->id;
    const float toggle_left = screen.item("🙈")->rect.min.x;
    EXPECT_FLOAT_EQ(toggle_left - screen.item("##key_text")->rect.max.x, 8.0f + 8.0f)
        << "an 8-point space on top of the item spacing";

    screen.click("🙈");
    EXPECT_TRUE(screen.app.show_key);
    EXPECT_EQ(field_text(screen), "***") << "the field was drawn before the click was handled";
    screen.frame();
    EXPECT_EQ(field_text(screen), "abc");
    ASSERT_NE(screen.item("👁"), nullptr);
    EXPECT_EQ(screen.item("👁")->id, toggle_id) << "the toggle keeps its id while its glyph changes";

    screen.click("👁");
    EXPECT_FALSE(screen.app.show_key);
    screen.frame();
    EXPECT_EQ(field_text(screen), "***");
    EXPECT_NE(screen.item("🙈"), nullptr);
}

TEST_F(ScreenTest, ToggleWorksWithAnEmptyKey) {
    screen.frame();
    screen.click("🙈");
    EXPECT_TRUE(screen.app.show_key);
    expect_status(KEY_PROMPT, YELLOW);
}

// Ways to clear the key in the field and then ask for it back.
struct ClearedKey {
    const char* name;
    void (*clear_and_ask_back)(Screen&);
};

void clear_by_select_all_and_delete(Screen& screen) {
    screen.press(ImGuiKey_A, ImGuiMod_Ctrl);
    screen.press(ImGuiKey_Delete);
}

constexpr ClearedKey CLEARED_KEYS[] = {
    {"BackspacesThenUndo",
     [](Screen& screen) {
         screen.press(ImGuiKey_End);
         for (int i = 0; i < 9; ++i) screen.press(ImGuiKey_Backspace);
         screen.press(ImGuiKey_Z, ImGuiMod_Ctrl);
     }},
    {"SelectAllDeleteThenUndo",
     [](Screen& screen) {
         clear_by_select_all_and_delete(screen);
         screen.press(ImGuiKey_Z, ImGuiMod_Ctrl);
     }},
    {"UndoAfterLeavingAndComingBack",
     [](Screen& screen) {
         clear_by_select_all_and_delete(screen);
         screen.click("🔒 ENCRYPT");
         screen.click("##key_text");
         screen.press(ImGuiKey_Z, ImGuiMod_Ctrl);
     }},
    // Escape goes back to the text the field started with, which was the key.
    {"Escape",
     [](Screen& screen) {
         clear_by_select_all_and_delete(screen);
         screen.press(ImGuiKey_Escape);
     }},
};

class ClearedKeyTest : public ScreenTest, public ::testing::WithParamInterface<ClearedKey> {};

TEST_P(ClearedKeyTest, AClearedKeyDoesNotComeBack) {
    screen.app.key_text = "swordfish";
    screen.frame();
    screen.click("##key_text");
    GetParam().clear_and_ask_back(screen);
    screen.frame();
    EXPECT_EQ(screen.app.key_text, "");
    EXPECT_EQ(field_text(screen), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ClearedKeyTest, ::testing::ValuesIn(CLEARED_KEYS),
                         [](const auto& test) { return std::string(test.param.name); });

// Escape, which gives up an edit in other fields, leaves the key as typed.
TEST_F(ScreenTest, EscapeLeavesTheKeyAsTyped) {
    screen.app.key_text = "sword";
    screen.frame();
    screen.click("##key_text");
    screen.press(ImGuiKey_End);
    screen.type("fish");
    screen.press(ImGuiKey_Escape);
    EXPECT_EQ(screen.app.key_text, "swordfish");
    screen.type("!");
    EXPECT_EQ(screen.app.key_text, "swordfish") << "Escape leaves the field";
}

TEST_F(ScreenTest, SideEntriesAreStrongTextInTheSideColoursWithTheSelectedMark) {
    screen.frame();
    const Text* encrypt = screen.text("🔒 ENCRYPT");
    const Text* decrypt = screen.text("🔓 DECRYPT");
    ASSERT_TRUE(encrypt && decrypt);
    EXPECT_EQ(colour_name(encrypt->colour), colour_name(RED));
    EXPECT_EQ(colour_name(decrypt->colour), colour_name(GREEN));
    ASSERT_NE(screen.text("|"), nullptr);
    EXPECT_LT(encrypt->rect.max.x, screen.text("|")->rect.min.x);
    EXPECT_LT(screen.text("|")->rect.max.x, decrypt->rect.min.x);
    // Each entry is only as wide as its text; Dear ImGui's selectable reaches
    // half an item spacing (4 points) past it on either side.
    EXPECT_NEAR(screen.item("🔒 ENCRYPT")->rect.width(), encrypt->rect.width() + 8.0f, 1.0f);
}

struct SideClick {
    const char* name;
    const char* entry;
    Mode mode_before;
    Mode mode_after;
    const char* status_after;
};

class SideClickTest : public ScreenTest, public ::testing::WithParamInterface<SideClick> {};

TEST_P(SideClickTest, ClickSetsModeAndStatusAndKeepsEverythingElse) {
    const SideClick& c = GetParam();
    screen.app.mode = c.mode_before;
    screen.app.status = "ENCRYPTION COMPLETE";
    screen.app.key_text = "key";
    screen.app.show_key = true;
    screen.app.image_path = "/photos/beach.jpg";
    screen.app.secret_path = "/papers/plan.txt";
    screen.frame();
    screen.click(c.entry);
    EXPECT_EQ(screen.app.mode, c.mode_after);
    EXPECT_EQ(screen.app.status, c.status_after);
    EXPECT_EQ(screen.app.key_text, "key");
    EXPECT_TRUE(screen.app.show_key);
    EXPECT_EQ(screen.app.image_path, std::filesystem::path("/photos/beach.jpg"));
    EXPECT_EQ(screen.app.secret_path, std::filesystem::path("/papers/plan.txt"));
    EXPECT_FALSE(screen.app.show_about);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SideClickTest,
    ::testing::Values(SideClick{"EncryptAgain", "🔒 ENCRYPT", Mode::ENCRYPT, Mode::ENCRYPT, "READY TO ENCRYPT"},
                      SideClick{"ToDecrypt", "🔓 DECRYPT", Mode::ENCRYPT, Mode::DECRYPT, "READY TO DECRYPT"},
                      SideClick{"DecryptAgain", "🔓 DECRYPT", Mode::DECRYPT, Mode::DECRYPT, "READY TO DECRYPT"},
                      SideClick{"ToEncrypt", "🔒 ENCRYPT", Mode::DECRYPT, Mode::ENCRYPT, "READY TO ENCRYPT"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace screen_test
