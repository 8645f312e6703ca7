// The visual order of a line of text: names in right-to-left scripts
// reordered by the Unicode bidirectional algorithm and Arabic letters in
// their joining forms. Each expected order is worked out by hand from the
// algorithm's rules (UAX #9) and the Arabic joining types (ArabicShaping.txt)
// and written as code points.
#include "screen/display_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

using namespace orrelin;

namespace {

std::string utf8(std::u32string_view code_points) {
    std::string out;
    for (const char32_t c : code_points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The bytes of a text as hexadecimal, for the messages: the orders differ
// where a glance at the letters cannot tell.
std::string hex(std::string_view text) {
    std::string out;
    char byte[4];
    for (const char c : text) {
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += byte;
    }
    return out;
}

struct OrderCase {
    const char* name;
    const char* stored;         // UTF-8, in logical order
    std::u32string_view shown;  // from left to right
};

// Letters used below, by code point:
//   Hebrew   05D5 vav, 05DC lamed, 05DD final mem, 05E9 shin
//   Arabic   0626 yeh with hamza, 0627 alef, 0629 teh marbuta, 062A teh,
//            0631 reh, 0633 seen, 0635 sad, 0639 ain, 0642 qaf, 0644 lam,
//            0645 meem, 0648 waw, 064A yeh
// and their presentation forms (isolated, final, initial, medial).
constexpr OrderCase ORDERS[] = {
    // Nothing right to left: as stored.
    {"LatinPath", "/home/user/photo (1).jpg", U"/home/user/photo (1).jpg"},
    {"AccentedAndJapanesePath", "/home/zoë/秘密の写真.png", U"/home/zoë/秘密の写真.png"},
    {"Empty", "", U""},
    // A Hebrew name is a right-to-left paragraph: its letters reversed;
    // ".txt" is a left-to-right run at level 2 (I2) after the full stop,
    // which takes the paragraph's direction (N2), so it stands to the left.
    {"HebrewName", "שלום.txt", U"txt.\u05DD\u05D5\u05DC\u05E9"},
    // In a Latin path the Hebrew run alone is reversed, the full stop
    // between it and "txt" resolves to left to right.
    {"HebrewNameInLatinPath", "/p/שלום.txt", U"/p/\u05DD\u05D5\u05DC\u05E9.txt"},
    // Brackets in a right-to-left run are mirrored (L4), so they still open
    // towards the word they hold; "doc" keeps its own order.
    {"HebrewNameInBrackets", "(שלום).doc", U"doc.(\u05DD\u05D5\u05DC\u05E9)"},
    // Arabic: sad initial, waw final, reh and teh marbuta isolated (waw and
    // reh join only to the letter before them); alef isolated, lam initial,
    // ain medial, alef final, yeh with hamza initial, lam medial, teh
    // marbuta final. Both words reversed, the blank between them at level 1.
    {"ArabicName", "صورة العائلة.jpg", U"jpg.\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D \uFE93\uFEAD\uFEEE\uFEBB"},
    {"ArabicNameInLatinPath", "/home/user/صورة العائلة.jpg",
     U"/home/user/\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D \uFE93\uFEAD\uFEEE\uFEBB.jpg"},
    // European digits after Arabic letters are Arabic numbers (W2), which
    // keep their own order at level 2 (I2): teh initial, qaf medial, reh
    // final, yeh initial, reh final.
    {"ArabicNameWithNumber", "تقرير 2024.pdf", U"pdf.2024 \uFEAE\uFEF3\uFEAE\uFED8\uFE97"},
    // Lam before alef is one ligature (lam with alef, final form FEFC);
    // seen initial, meem isolated.
    {"ArabicLamAlef", "سلام.txt", U"txt.\uFEE1\uFEFC\uFEB3"},
    // An override reverses what it holds; the marks themselves are not drawn.
    {"OverrideMarksLeftOut", "abc\u202Edef\u202C", U"abcfed"},
    // Each line of a text is a paragraph with a direction of its own.
    {"TwoParagraphs", "שלום\nabc", U"\u05DD\u05D5\u05DC\u05E9\nabc"},
    // A byte that is not UTF-8 is U+FFFD, a neutral between the start of the
    // right-to-left paragraph and its letters.
    {"InvalidByte", "\xFFשלום", U"\u05DD\u05D5\u05DC\u05E9\uFFFD"},
};

class VisualOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VisualOrder, IsTheOrderTheAlgorithmGives) {
    const std::string shown = visual_order(GetParam().stored);
    const std::string expected = utf8(GetParam().shown);
    EXPECT_EQ(shown, expected) << "shown:    " << hex(shown) << "\nexpected: " << hex(expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, VisualOrder, ::testing::ValuesIn(ORDERS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(VisualOrder, TellsWhichTextsAreDrawnAsStored) {
    EXPECT_TRUE(drawn_as_stored("/home/user/photo (1).jpg"));
    EXPECT_TRUE(drawn_as_stored("/home/zoë/秘密の写真.png"));
    EXPECT_TRUE(drawn_as_stored("\xFF\xFE"));  // not UTF-8, drawn as U+FFFD either way
    EXPECT_FALSE(drawn_as_stored("/p/שלום.txt"));
    EXPECT_FALSE(drawn_as_stored("/p/صورة.png"));
    EXPECT_FALSE(drawn_as_stored("/p/\xD9\xA1.png"));  // U+0661, an Arabic-Indic digit
    EXPECT_FALSE(drawn_as_stored("abc\u202Edef"));     // an override
    EXPECT_FALSE(drawn_as_stored("abc\u2067def"));     // an isolate
}

// Breaks a line before its first blank, or takes the rest.
std::size_t up_to_a_blank(std::string_view rest) {
    const std::size_t blank = rest.find(' ');
    return blank == std::string_view::npos ? rest.size() : blank;
}

struct LinesCase {
    const char* name;
    const char* stored;
    std::size_t (*line_fit)(std::string_view);
    std::u32string_view shown;
};

constexpr LinesCase LINES[] = {
    // A wrapped paragraph is ordered line by line: the first line holds the
    // logical start of the text, so the first Hebrew word is on it, not the
    // last. Blanks where a line breaks are not drawn.
    {"LatinPathWithHebrewWords", "/p/אבג  דהו.txt", up_to_a_blank, U"/p/\u05D2\u05D1\u05D0\n\u05D5\u05D4\u05D3.txt"},
    {"HebrewWords", "אבג דהו", up_to_a_blank, U"\u05D2\u05D1\u05D0\n\u05D5\u05D4\u05D3"},
    // Arabic words, joined and ordered line by line.
    {"ArabicWords", "صورة العائلة", up_to_a_blank,
     U"\uFE93\uFEAD\uFEEE\uFEBB\n\uFE94\uFEE0\uFE8B\uFE8E\uFECC\uFEDF\uFE8D"},
    // A line holds whole characters: one byte of a two-byte letter takes
    // the letter.
    {"WholeCharacters", "אב", [](std::string_view) -> std::size_t { return 1; }, U"\u05D0\n\u05D1"},
};

class VisualLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(VisualLines, OrderEachLineOfAWrappedParagraphOnItsOwn) {
    const std::string shown = visual_lines(GetParam().stored, GetParam().line_fit);
    const std::string expected = utf8(GetParam().shown);
    EXPECT_EQ(shown, expected) << "shown:    " << hex(shown) << "\nexpected: " << hex(expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, VisualLines, ::testing::ValuesIn(LINES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
