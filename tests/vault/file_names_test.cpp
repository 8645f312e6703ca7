// Names that cross the vault's boundary: the stored name, its UTF-8 check, and
// the plain file name proposed to the save dialog.
#include <gtest/gtest.h>

#include <optional>

#include "support/test_support.h"
#include "vault/file_names.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";  // U+FFFD

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(FileNames, Utf8FaultsAreReportedByPositionAndLength) {
    // The faults as the reveal refuses a stored name: the bytes of the
    // invalid sequence and where it starts, or where the cut-short one starts.
    const auto invalid = [](std::size_t length, std::size_t index) {
        return fail(ErrorCode::STORED_NAME_INVALID_UTF8, length, index);
    };
    const auto incomplete = [](std::size_t index) { return fail(ErrorCode::STORED_NAME_INCOMPLETE_UTF8, index); };
    struct Case {
        std::string bytes;
        std::optional<Error> fault;  // none: valid
    };
    const std::vector<Case> cases = {
        {"plain.txt", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", std::nullopt},
        {"abc\xFF", invalid(1, 3)},
        {"abc\x80x", invalid(1, 3)},
        {"ab\xC3(", invalid(1, 2)},
        {"\xC0\xAF", invalid(1, 0)},      // overlong lead
        {"\xE0\x80\x80", invalid(1, 0)},  // overlong: E0 needs A0..BF
        {"\xED\xA0\x80", invalid(1, 0)},  // surrogate
        {"x\xE2\x82(", invalid(2, 1)},
        {"\xF0\x9F\x93(", invalid(3, 0)},
        {"\xF4\x90\x80\x80", invalid(1, 0)},  // past U+10FFFF
        {"\xF5", invalid(1, 0)},
        {"name\xC3", incomplete(4)},
        {"name\xE2\x82", incomplete(4)},
        {"\xF0\x9F\x93", incomplete(0)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_error(as_bytes(c.bytes)), c.fault) << c.bytes;
}

TEST(FileNames, LossyConversionReplacesEachMaximalSubpart) {
    EXPECT_EQ(lossy_utf8(as_bytes("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy_utf8(as_bytes("\xE2\x82(")), "\xEF\xBF\xBD(");  // one U+FFFD for the two-byte start
    EXPECT_EQ(lossy_utf8(as_bytes("\xF0\x9F\x93\xB7")), "\xF0\x9F\x93\xB7");
#ifndef _WIN32  // names are UTF-16 on Windows: a name that is not Unicode exists only on POSIX systems
    EXPECT_EQ(display_path("/tmp/bad\xFFname.png"), "/tmp/bad\xEF\xBF\xBDname.png");
#endif
}

TEST(FileNames, Utf16BecomesUtf8StrictlyOrWithReplacement) {
    struct Case {
        std::u16string utf16;
        std::optional<std::string> strict;
        std::string lossy;
    };
    const std::string r(REPLACEMENT_UTF8);
    const std::vector<Case> cases = {
        {u"plain.txt", "plain.txt", "plain.txt"},
        {u"\u79D8\u5BC6.jpg", "\xE7\xA7\x98\xE5\xAF\x86.jpg", "\xE7\xA7\x98\xE5\xAF\x86.jpg"},
        {u"\u00E9\u0635", "\xC3\xA9\xD8\xB5", "\xC3\xA9\xD8\xB5"},
        {u"\U0001F4F7", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},        // a surrogate pair
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {std::u16string{u'a', char16_t(0xD800), u'b'}, std::nullopt, "a" + r + "b"},  // high alone
        {std::u16string{u'a', char16_t(0xDC00)}, std::nullopt, "a" + r},               // low alone
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, std::nullopt, r + r},     // pair in the wrong order
        {std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, std::nullopt, r + "\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strict_utf8_of_utf16(c.utf16), c.strict) << c.lossy;
        EXPECT_EQ(lossy_utf8_of_utf16(c.utf16), c.lossy);
    }
}

#ifdef _WIN32
// Windows names are UTF-16 and NTFS takes an unpaired surrogate, which no
// conversion to UTF-8 can hold: every path the program shows or proposes
// goes through the lossy conversion, the stored name through the strict one,
// and neither throws (std::filesystem::path::string() does).
TEST(FileNames, WindowsNamesWithAnUnpairedSurrogate) {
    const std::filesystem::path bad = L"C:\\Users\\me\\photo\xD800.jpg";
    EXPECT_EQ(plain_file_name(bad), std::nullopt);
    EXPECT_EQ(strict_path_text(bad), std::nullopt);
    EXPECT_EQ(display_file_name(bad), "photo" + std::string(REPLACEMENT_UTF8) + ".jpg");
    EXPECT_EQ(display_path(bad), "C:\\Users\\me\\photo" + std::string(REPLACEMENT_UTF8) + ".jpg");
    EXPECT_EQ(format_for_path(bad), PictureFormat::JPEG);
    EXPECT_EQ(unsupported_format(L"C:\\a.j\xDC00g"),
              fail(ErrorCode::UNKNOWN_PICTURE_EXTENSION, ".j" + std::string(REPLACEMENT_UTF8) + "g"));
    EXPECT_EQ(plain_file_name(L"C:\\Users\\me\\\u79D8\u5BC6.txt"), "\xE7\xA7\x98\xE5\xAF\x86.txt");
}
#endif

TEST(FileNames, FinalComponentOfAPath) {
    struct Case {
        std::string path;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"/home/u/beach.jpg", "beach.jpg"}, {"beach.jpg", "beach.jpg"}, {"/home/u/notes/", "notes"},
        {"dir/./", "dir"},                  {"/", std::nullopt},         {"/home/..", std::nullopt},
        {"..", std::nullopt},               {".", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.path), c.name) << c.path;
#ifndef _WIN32
    EXPECT_EQ(plain_file_name("/tmp/bad\xFFname"), std::nullopt);
    EXPECT_EQ(display_file_name("/tmp/bad\xFFname.png"), "bad\xEF\xBF\xBDname.png");
#endif
    EXPECT_EQ(display_file_name("/tmp/.."), std::nullopt);
}

TEST(FileNames, StoredNamesBecomePlainSafeFileNames) {
    struct Case {
        std::string stored, safe;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report.pdf"},
        {"r\xC3\xA9sum\xC3\xA9 final (2).docx", "r\xC3\xA9sum\xC3\xA9 final (2).docx"},
        {".bashrc", ".bashrc"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\Windows\\win.ini", "win.ini"},
        {"/abs/path", "path"},
        {"C:evil.exe", "C_evil.exe"},
        {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {"tab\there\nnew", "tab_here_new"},
        {"dots...", "dots"},
        {"trailing ", "trailing"},
        {"..", "revealed-file"},
        {"dir/", "revealed-file"},
        {"", "revealed-file"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1.tar.gz", "_com1.tar.gz"},
        {"LPT9", "_LPT9"},
        {"console.txt", "console.txt"},
        {"COM10", "COM10"},
        // The underscore keeps a name of 255 bytes, the longest a folder holds, at 255.
        {"con." + std::string(247, 'r') + ".pdf", "_con." + std::string(246, 'r') + ".pdf"},
        {"nul." + std::string(245, 'r') + "\xC3\xA9.pdf", "_nul." + std::string(245, 'r') + ".pdf"},
        {"CON." + std::string(251, 'x'), "_CON." + std::string(250, 'x')},
        {"AUX." + std::string(249, 'x') + " x", "_AUX." + std::string(249, 'x')},
        // Controls that make a name show as another become one '_' each: the
        // right-to-left override shows this one as "invoiceexe.pdf".
        {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
        {"a\u200Eb\u200Fc\u061Cd.txt", "a_b_c_d.txt"},
        {"\u202A\u202B\u202C\u202D\u202Ename", "_____name"},
        {"\u2066\u2067\u2068\u2069.txt", "____.txt"},
        {"c1\u0080\u0085\u009F.txt", "c1___.txt"},
        // Their neighbours stay: no-break space, the zero-width joiner of emoji, the line separator.
        {"a\u00A0b\u200Dc\u2028d\u2065e\u206Af", "a\u00A0b\u200Dc\u2028d\u2065e\u206Af"},
        // The superscript port numbers are devices too.
        {"COM\u00B9", "_COM\u00B9"},
        {"lpt\u00B2.txt", "_lpt\u00B2.txt"},
        {"Com\u00B3 .tar.gz", "_Com\u00B3 .tar.gz"},
        {"COM\u2074", "COM\u2074"},
        {"COM\u00B9\u00B9", "COM\u00B9\u00B9"},
        {"lpt\u00B3." + std::string(245, 'r') + ".pdf", "_lpt\u00B3." + std::string(244, 'r') + ".pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.stored), c.safe) << c.stored;
}

TEST(FileNames, VisibleNamesMakeNoHiddenFile) {
    const struct {
        std::string safe, visible;
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {"a.b", "a.b"},
        {".bashrc", "_.bashrc"},
        {"..hidden", "_..hidden"},
        // A name that had every byte a folder holds loses characters: from before the last extension...
        {"." + std::string(250, 'x') + ".tar", "_." + std::string(249, 'x') + ".tar"},
        // ...or from the end when the leading dot is its only one, whole characters at a time.
        {"." + std::string(252, 'y') + "\u00E9", "_." + std::string(252, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_file_name(c.safe), c.visible) << c.safe;
}
