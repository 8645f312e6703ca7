// The key leaves no copies of itself in memory: a scan of the whole
// process's writable memory, freed blocks and stacks included, finds a key
// typed into the field only where it still belongs.
#include "screen/screen_test.h"
#include "platform/process.h"
#include "support/memory_scan.h"

namespace screen_test {
namespace {

using testing_support::Copies;
using testing_support::copies_in_memory;
using testing_support::MaskedSecret;

class KeyMemoryTest : public ScreenTest {
protected:
    KeyMemoryTest() {
        // The process's first exception binds the unwinder's entries in the
        // shared libraries, and the dynamic linker saves every vector
        // register on the stack while it does (XSAVE, which no watchpoint
        // sees): registers that, at QUIT, still hold bytes of the key the
        // field has just copied. The program's real end throws nothing; the
        // fake one throws, so one is thrown here, before any key is typed.
        try {
            orrelin::platform::exit_process(0);
        } catch (const fake_platform::ProcessExit&) {
        }
        screen.frame();
        screen.click("##key_text");
    }

    void type(const MaskedSecret& key) {
        key.use_plain([this](std::string_view plain) { screen.type(plain); });
    }

    void clear_field() {
        screen.press(ImGuiKey_A, ImGuiMod_Ctrl);
        screen.press(ImGuiKey_Backspace);
    }

    // While the field is edited, Dear ImGui holds the key in UTF-8 and in
    // wide characters beside key_text: the scan finds both forms.
    void expect_found_in_the_field(const MaskedSecret& key) {
        const Copies copies = copies_in_memory(key);
        EXPECT_GE(copies.utf8, 1u) << "the scan does not find the key that is in the field";
        EXPECT_GE(copies.utf32, 1u) << "the scan does not find the field's wide-character copy";
    }

    void expect_no_copy(const MaskedSecret& key, const char* when) {
        const Copies copies = copies_in_memory(key);
        EXPECT_EQ(copies.utf8, 0u) << when;
        EXPECT_EQ(copies.utf32, 0u) << when;
    }
};

TEST_F(KeyMemoryTest, AClearedKeyLeavesNoCopy) {
    const MaskedSecret key = MaskedSecret::random(24);
    type(key);
    EXPECT_EQ(screen.app.key_text.size(), key.size());
    expect_found_in_the_field(key);

    clear_field();
    EXPECT_TRUE(screen.app.key_text.empty());
    expect_no_copy(key, "while the field is still edited");
    screen.click("🔒 ENCRYPT");
    expect_no_copy(key, "once the field is left");
}

// Each buffer that holds the key outgrows its block while the whole key is
// in it: key_text, and Dear ImGui's edit buffers in both forms.
TEST_F(KeyMemoryTest, BlocksOutgrownWithTheKeyInThemLeaveNoCopy) {
    const MaskedSecret key = MaskedSecret::random(40);
    // The heap writes its own links over the start of a freed block: the
    // key comes after them.
    screen.type(std::string(32, '-'));
    type(key);
    for (int i = 0; i < 20; ++i) screen.type(std::string(50, '+'));
    ASSERT_EQ(screen.app.key_text.size(), 32 + key.size() + 1000);
    expect_found_in_the_field(key);

    clear_field();
    expect_no_copy(key, "after clearing");
}

TEST_F(KeyMemoryTest, AReplacedKeyLeavesNoCopy) {
    const MaskedSecret first = MaskedSecret::random(24);
    const MaskedSecret second = MaskedSecret::random(20);
    type(first);
    expect_found_in_the_field(first);

    screen.press(ImGuiKey_A, ImGuiMod_Ctrl);
    type(second);  // typed over the selection
    EXPECT_EQ(screen.app.key_text.size(), second.size());
    expect_found_in_the_field(second);
    expect_no_copy(first, "after the key was typed over");
}

// Once the field is left, key_text holds the one copy there is.
TEST_F(KeyMemoryTest, OnceTheFieldIsLeftTheKeyIsOnlyInTheState) {
    const MaskedSecret key = MaskedSecret::random(24);
    type(key);
    screen.click("🔒 ENCRYPT");
    const Copies copies = copies_in_memory(key);
    EXPECT_EQ(copies.utf8, 1u);
    EXPECT_EQ(copies.utf32, 0u);
    EXPECT_EQ(screen.app.key_text.size(), key.size());
}

TEST_F(KeyMemoryTest, QuitWipesTheKeyBeforeTheProcessEnds) {
    const MaskedSecret key = MaskedSecret::random(24);
    type(key);
    EXPECT_THROW(screen.click("QUIT"), fake_platform::ProcessExit);
    expect_no_copy(key, "when the process ends");
}

}  // namespace
}  // namespace screen_test
