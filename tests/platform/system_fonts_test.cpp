// The lookup of installed fonts, on each platform: fontconfig on Linux, the
// Windows fonts folder under Wine. Every character asked for is in at most
// one face, only characters asked for are in faces, a face names an existing
// file, and a character no font has is in none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/system_fonts.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

using namespace orrelin;

namespace {

constexpr char32_t UNASSIGNED = 0x2FFF0;  // no font has it

// Every character the faces give, in one list.
std::vector<char32_t> given(const std::vector<platform::SystemFace>& faces) {
    std::vector<char32_t> all;
    for (const platform::SystemFace& face : faces) {
        EXPECT_TRUE(std::filesystem::is_regular_file(face.file)) << face.file;
        EXPECT_GE(face.index, 0);
        EXPECT_FALSE(face.characters.empty()) << "a face with nothing to draw is left out";
        all.insert(all.end(), face.characters.begin(), face.characters.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

TEST(SystemFonts, LatinLettersAreFoundEachOnce) {
    const std::vector<char32_t> asked = {U'A', U'b', U'z'};
    const std::vector<platform::SystemFace> faces = platform::faces_for(asked);
    EXPECT_EQ(given(faces), asked);
}

TEST(SystemFonts, ACharacterNoFontHasIsInNoFace) {
    const std::vector<char32_t> asked = {U'A', UNASSIGNED, U'B'};
    const std::vector<platform::SystemFace> faces = platform::faces_for(asked);
    EXPECT_EQ(given(faces), (std::vector<char32_t>{U'A', U'B'}));
    EXPECT_TRUE(platform::faces_for(std::vector<char32_t>{UNASSIGNED}).empty());
    EXPECT_TRUE(platform::faces_for({}).empty());
}

#ifdef _WIN32
// A new Wine prefix has an empty fonts folder (Wine draws from fonts of its
// own), so the test installs two of Debian's fonts there, as a font
// installer would: the lookup then finds Thai in the second file, the one
// with Thai, and Latin in the first. On Windows the folder is full already
// and the copies are not needed.
class InstalledFonts : public ::testing::Environment {
public:
    void SetUp() override {
        PWSTR folder = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder)));
        const std::filesystem::path fonts(folder);
        CoTaskMemFree(folder);
        const std::filesystem::path host = ORRELIN_HOST_FONTS;
        for (const char* file : {"dejavu/DejaVuSans.ttf", "noto/NotoSansThai-Regular.ttf"}) {
            const std::filesystem::path from = host / file;
            const std::filesystem::path to = fonts / from.filename();
            if (std::filesystem::exists(from) && !std::filesystem::exists(to)) std::filesystem::copy_file(from, to);
        }
    }
};
[[maybe_unused]] const auto* const installed = ::testing::AddGlobalTestEnvironment(new InstalledFonts);

TEST(SystemFonts, ThaiComesFromTheFolderFontThatHasIt) {
    const std::vector<char32_t> asked = {U'A', U'ภ'};
    const std::vector<platform::SystemFace> faces = platform::faces_for(asked);
    EXPECT_EQ(given(faces), asked);
    ASSERT_EQ(faces.size(), 2u) << "no Latin font has Thai";
    EXPECT_EQ(faces[1].characters, std::vector<char32_t>{U'ภ'});
}
#else
// scripts/setup installs Debian's Noto fonts: Japanese, Korean, Devanagari
// and Thai are found, in faces of more than one file, the system's
// sans-serif choice first, so the Latin letter comes from the first face.
TEST(SystemFonts, EveryScriptOfTheTestNamesHasAnInstalledFont) {
    const std::vector<char32_t> asked = {U'A', U'写', U'사', U'च', U'ภ'};
    const std::vector<platform::SystemFace> faces = platform::faces_for(asked);
    std::vector<char32_t> sorted = asked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(given(faces), sorted);
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces.front().characters.front(), U'A');
    EXPECT_GE(faces.size(), 3u) << "CJK, Devanagari and Thai live in fonts of their own";
}
#endif

}  // namespace
