// The font atlas: file names and keys in the world's scripts are drawn with
// glyphs of their own, from an installed font where the embedded ones lack
// them (scripts/setup installs Debian's Noto fonts), U+FFFD only where no
// installed font has the character; and the atlas holds only what the screen
// shows, built anew only when a character is new or one of the key's has
// gone.
#include "screen/screen_test.h"

#include <cmath>
#include <string>
#include <vector>

using namespace orrelin;

namespace screen_test {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct NameCase {
    const char* name;
    const char* file;
    const char* shown;  // the name as drawn from left to right
};

// Japanese, Arabic, Hebrew, Devanagari, Thai, Korean. The Arabic and Hebrew
// names are drawn from their last letter to their first, the Arabic letters
// in the forms that join them (sad initial, waw final, reh and teh marbuta
// isolated), before ".png".
constexpr NameCase NAMES[] = {
    {"japanese", "秘密の写真.jpg", "秘密の写真.jpg"},
    {"arabic", "صورة.png", "\uFE93\uFEAD\uFEEE\uFEBB.png"},
    {"hebrew", "תמונה.png", "\u05D4\u05E0\u05D5\u05DE\u05EA.png"},
    {"devanagari", "चित्र.png", "चित्र.png"},
    {"thai", "ภาพ.png", "ภาพ.png"},
    {"korean", "사진.png", "사진.png"},
};

class GlyphTest : public ScreenTest, public ::testing::WithParamInterface<NameCase> {};

// The path label reads back, glyph by glyph from the atlas, as the name is
// seen: every character has a glyph of its own, none is U+FFFD.
TEST_P(GlyphTest, APhotoNameInAnyScriptIsDrawnWithItsOwnGlyphs) {
    screen.app.image_path = std::filesystem::path(std::string("/p/") + GetParam().file);
    screen.frame();
    const std::string shown = std::string("/p/") + GetParam().shown;
    const Text* label = screen.text(shown);
    ASSERT_NE(label, nullptr) << "no path label reads \"" << shown << "\"";
    EXPECT_EQ(label->font, screen.font(9.0f));
    EXPECT_EQ(label->text.find(REPLACEMENT), std::string::npos);
}

// The key shown in clear, in the body style, also draws in its script. Its
// field edits the key as stored, so it shows it in that order.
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

// A Latin path that holds an Arabic name stays left to right: the folders,
// then the name's words from the last letter to the first, each letter in the
// presentation form that joins it to its neighbours, then the extension. The
// atlas holds those forms and not the stored letters, which are not drawn.
TEST_F(ScreenTest, AnArabicNameIsDrawnRightToLeftWithItsLettersJoined) {
    screen.app.image_path = std::filesystem::path("/home/user/صورة العائلة.jpg");
    screen.frame();
    // Teh marbuta final, lam medial, yeh with hamza initial, alef final, ain
    // medial, lam initial, alef isolated; teh marbuta and reh isolated, waw
    // final, sad initial. Read back from the atlas, so baked.
    const std::string shown = "/home/user/\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D \uFE93\uFEAD\uFEEE\uFEBB.jpg";
    const Text* label = screen.text(shown);
    ASSERT_NE(label, nullptr) << "no path label reads the name in visual order";
    EXPECT_EQ(label->font, screen.font(9.0f));
    const ImFont& small = *screen.font(9.0f);
    for (const char32_t stored : {U'\u0635', U'\u0648', U'\u0639', U'\u0644'}) {
        EXPECT_EQ(small.FindGlyphNoFallback(static_cast<ImWchar>(stored)), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(stored) << " is not drawn, yet baked";
    }
}

// A label that wraps is ordered line by line, as the algorithm orders a
// wrapped paragraph: the first line holds the start of the name, so its
// right end, where the right-to-left run begins, is the name's first word;
// the last word begins the last line, which ends in the extension.
TEST_F(ScreenTest, AWrappedRightToLeftNameBeginsOnItsFirstLine) {
    // The Hebrew numbers one to ten, twenty to ninety, and a hundred.
    const std::string words =
        "אחת שתיים שלוש ארבע חמש שש שבע שמונה תשע עשר "
        "עשרים שלושים ארבעים חמישים שישים שבעים שמונים תשעים מאה";
    screen.app.image_path = std::filesystem::path("/home/user/" + words + ".txt");
    screen.frame();
    // The label's lines: the text that begins with the folders, and those
    // below it that begin where it begins.
    std::vector<const Text*> lines;
    for (const Text& text : screen.texts()) {
        if (lines.empty() && text.text.rfind("/home/user/", 0) == 0) {
            lines.push_back(&text);
        } else if (!lines.empty()) {
            const bool below =
                text.font == lines.front()->font && std::fabs(text.rect.min.x - lines.front()->rect.min.x) < 0.5f;
            if (!below) break;
            lines.push_back(&text);
        }
    }
    ASSERT_GE(lines.size(), 2u) << "the path does not wrap";
    // "One" (alef, het, tav) and "a hundred" (mem, alef, he), each drawn
    // from its last letter to its first.
    const std::string first_word = "\u05EA\u05D7\u05D0";
    const std::string last_word = "\u05D4\u05D0\u05DE";
    const std::string& top = lines.front()->text;
    EXPECT_EQ(top.substr(top.size() - first_word.size()), first_word) << top;
    const std::string& bottom = lines.back()->text;
    EXPECT_EQ(bottom.rfind(last_word, 0), 0u) << bottom;
    EXPECT_EQ(bottom.substr(bottom.size() - 4), ".txt") << bottom;
}

// The status line, which can hold a part of a name, is drawn in visual order
// too.
TEST_F(ScreenTest, TheStatusLineIsDrawnInVisualOrder) {
    screen.app.key_text = "k";
    screen.app.status = "ERROR: Unsupported picture format \".שלום\"";
    screen.frame();
    expect_status("ERROR: Unsupported picture format \".\u05DD\u05D5\u05DC\u05E9\"", RED);
}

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
