// The font atlas: file names and keys in the world's scripts are drawn with
// glyphs of their own, from an installed font where the embedded ones lack
// them (scripts/setup installs Debian's Noto fonts), U+FFFD only where no
// installed font has the character; and the atlas holds only what the screen
// shows, built anew only when a character is new or one of the key's has
// gone.
#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct NameCase {
    const char* name;
    const char* file;
};

// Japanese, Arabic, Hebrew, Devanagari, Thai, Korean.
constexpr NameCase NAMES[] = {
    {"japanese", "秘密の写真.jpg"}, {"arabic", "صورة.png"}, {"hebrew", "תמונה.png"},
    {"devanagari", "चित्र.png"},     {"thai", "ภาพ.png"},    {"korean", "사진.png"},
};

class GlyphTest : public ScreenTest, public ::testing::WithParamInterface<NameCase> {};

// The path label reads back, glyph by glyph from the atlas, as the name
// itself: every character has a glyph of its own, none is U+FFFD.
TEST_P(GlyphTest, APhotoNameInAnyScriptIsDrawnWithItsOwnGlyphs) {
    const std::string path = std::string("/p/") + GetParam().file;
    screen.app.image_path = std::filesystem::path(path);
    screen.frame();
    const Text* label = screen.text(path);
    ASSERT_NE(label, nullptr) << "no path label reads \"" << path << "\"";
    EXPECT_EQ(label->font, screen.font(9.0f));
    EXPECT_EQ(label->text.find(REPLACEMENT), std::string::npos);
}

// The key shown in clear, in the body style, also draws in its script.
TEST_P(GlyphTest, AKeyInAnyScriptIsDrawnInClearWithItsOwnGlyphs) {
    screen.app.key_text = GetParam().file;
    screen.app.show_key = true;
    screen.frame();
    const Text* key = screen.text(GetParam().file);
    ASSERT_NE(key, nullptr) << "the key field does not read \"" << GetParam().file << "\"";
    EXPECT_EQ(key->font, screen.font(12.5f));
}

INSTANTIATE_TEST_SUITE_P(Scripts, GlyphTest, ::testing::ValuesIn(NAMES),
                         [](const auto& test) { return std::string(test.param.name); });

// Two names of the same length in different scripts draw different glyphs
// in the same place: the pictures differ, they are not both replacement boxes.
TEST_F(ScreenTest, NamesOfTheSameLengthInTwoScriptsDrawDifferentGlyphs) {
    // The atlas places (top left texture coordinates) of the label's glyphs.
    const auto glyph_pictures = [this](const char* file) {
        screen.app.image_path = std::filesystem::path(std::string("/p/") + file);
        screen.frame();
        std::vector<std::pair<float, float>> pictures;
        const Text* label = screen.text(std::string("/p/") + file);
        if (label == nullptr) return pictures;
        for (const Rect& glyph : label->glyphs) {
            for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
                for (const ImDrawVert& v : list->VtxBuffer) {
                    if (v.pos.x == glyph.min.x && v.pos.y == glyph.min.y) {
                        pictures.emplace_back(v.uv.x, v.uv.y);
                        break;
                    }
                }
            }
        }
        return pictures;
    };
    const auto thai = glyph_pictures("ภาพ.png");       // three letters and ".png"
    const auto korean = glyph_pictures("사진들.png");  // three letters and ".png"
    ASSERT_EQ(thai.size(), korean.size());
    ASSERT_GE(thai.size(), 7u);
    const std::size_t letters = 3 + 3;  // after "/p/"
    for (std::size_t i = 3; i < letters; ++i) {
        EXPECT_NE(thai[i], korean[i]) << "letter " << i - 3 << " is the same picture in both names";
    }
}

// A character that no installed font has is drawn as U+FFFD, as are the
// bytes of a path that are not valid Unicode; the rest of the name is drawn.
TEST_F(ScreenTest, ACharacterNoFontHasIsDrawnAsTheReplacementGlyph) {
    // U+2FFF0 is unassigned: no font has it.
    screen.app.image_path = std::filesystem::path("/p/\xF0\xAF\xBF\xB0\xE5\x86\x99.png");
    screen.frame();
    const std::string shown = "/p/" + std::string(REPLACEMENT) + "写.png";
    ASSERT_NE(screen.text(shown), nullptr) << "the unknown character as U+FFFD, the kanji as itself";
    const int builds = screen.atlas_builds();
    screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds) << "a character no font has is looked for once, not in every frame";
}

// The atlas starts with what the screen's own texts need, takes in a new
// character before the frame that shows it, and is not built again while
// nothing new is shown.
TEST_F(ScreenTest, TheAtlasHoldsWhatTheScreenShowsAndGrowsOnlyForNewCharacters) {
    // Typed before the field takes the focus, which then edits it.
    screen.app.key_text = "café";  // masked: drawn as '*', nothing to bake
    screen.frame();
    const ImFont* body = screen.font(12.5f);
    EXPECT_EQ(body->FindGlyphNoFallback(U'é'), nullptr) << "a character the screen does not show is not baked";
    EXPECT_EQ(body->FindGlyphNoFallback(0x0416), nullptr) << "nor the rest of Cyrillic";
    EXPECT_EQ(body->FindGlyphNoFallback(0x1F600), nullptr) << "nor emoji the screen does not use";
    EXPECT_NE(body->FindGlyphNoFallback(0x1F441), nullptr) << "the toggle's eye is";
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth * atlas.TexHeight, 512 * 512)
        << "the atlas is " << atlas.TexWidth << " x " << atlas.TexHeight;

    const int builds = screen.atlas_builds();
    for (int i = 0; i < 3; ++i) screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds) << "nothing new, nothing built";

    screen.app.show_key = true;
    screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds + 1);
    ASSERT_NE(screen.text("café"), nullptr);
    screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds + 1);
}

// Ways a key shown in clear stops showing its characters.
struct KeyGone {
    const char* name;
    void (*change)(VaultApp&);
};

constexpr KeyGone KEYS_GONE[] = {
    {"MaskedAgain", [](VaultApp& app) { app.show_key = false; }},
    {"Cleared", [](VaultApp& app) { app.key_text.clear(); }},
    {"Replaced", [](VaultApp& app) { app.key_text = "plain"; }},
};

class KeyGoneTest : public ScreenTest, public ::testing::WithParamInterface<KeyGone> {};

// The atlas keeps no glyph, and no place in its lists, for a character
// that only the key showed; one that a path shows too stays.
TEST_P(KeyGoneTest, TheAtlasIsBuiltWithoutTheKeysCharactersOnceTheyAreNoLongerShown) {
    screen.app.image_path = std::filesystem::path("/p/ó.png");
    screen.app.key_text = "żółw";
    screen.app.show_key = true;
    screen.frame();
    ASSERT_NE(screen.text("żółw"), nullptr);
    const int builds = screen.atlas_builds();

    GetParam().change(screen.app);
    screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds + 1);
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (char32_t gone : {U'ż', U'ł'}) {
            EXPECT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(gone)), nullptr)
                << "U+" << std::hex << static_cast<unsigned>(gone) << " in the font of size " << font->FontSize;
            EXPECT_TRUE(static_cast<int>(gone) >= font->IndexLookup.Size ||
                        font->IndexLookup[static_cast<int>(gone)] == static_cast<ImWchar>(-1));
        }
    }
    EXPECT_NE(screen.font(9.0f)->FindGlyphNoFallback(U'ó'), nullptr) << "the path still shows it";
    ASSERT_NE(screen.text("/p/ó.png"), nullptr);

    screen.frame();
    EXPECT_EQ(screen.atlas_builds(), builds + 1) << "built once, not in every frame";
}

INSTANTIATE_TEST_SUITE_P(Changes, KeyGoneTest, ::testing::ValuesIn(KEYS_GONE),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace screen_test
