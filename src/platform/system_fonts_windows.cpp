// Installed fonts on Windows: the font files of the system's fonts folder,
// the user-interface fonts of each script first, each face's character map
// read through the font reader Dear ImGui rasterizes with.
#include "platform/system_fonts.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <string>
#include <system_error>

#include "platform/files.h"

// A private copy of the reader, its functions local to this file.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

namespace orrelin::platform {
namespace {

// The fonts Windows itself draws each script with, asked before the rest:
// Latin, Greek and Cyrillic; Japanese; Chinese; Korean; Arabic and Hebrew
// (in Segoe UI and Tahoma); the scripts of India; Thai; symbols.
constexpr std::array<const wchar_t*, 14> PREFERRED = {
    L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf", L"yugothr.ttc", L"meiryo.ttc", L"msgothic.ttc", L"msyh.ttc",
    L"simsun.ttc",  L"malgun.ttf", L"nirmala.ttf", L"mangal.ttf", L"leelawui.ttf", L"leelawad.ttf", L"seguisym.ttf",
};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::filesystem::path fonts_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path found;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder))) found = folder;
    CoTaskMemFree(folder);
    return found;
}

// The outline font files of the folder, the preferred ones first in their
// order, then the others by name.
std::vector<std::filesystem::path> font_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::wstring extension = lower(it->path().extension().wstring());
        if (extension == L".ttf" || extension == L".ttc" || extension == L".otf") files.push_back(it->path());
    }
    const auto rank = [](const std::filesystem::path& file) {
        const std::wstring name = lower(file.filename().wstring());
        const auto at = std::find(PREFERRED.begin(), PREFERRED.end(), name);
        return static_cast<std::size_t>(at - PREFERRED.begin());
    };
    std::sort(files.begin(), files.end(), [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        const std::size_t ra = rank(a);
        const std::size_t rb = rank(b);
        return ra != rb ? ra < rb : lower(a.filename().wstring()) < lower(b.filename().wstring());
    });
    return files;
}

// Moves the characters of `missing` that some face of `file` has into faces
// of their own.
void take_from_file(const std::filesystem::path& file, std::vector<char32_t>& missing, std::vector<SystemFace>& faces) {
    Result<MappedFile> mapped = MappedFile::open(file);
    if (!mapped.ok()) return;
    const std::span<const std::uint8_t> bytes = mapped->bytes();
    if (bytes.size() < 12) return;
    const unsigned char* data = bytes.data();
    const int count = stbtt_GetNumberOfFonts(data);
    for (int index = 0; index < count && !missing.empty(); ++index) {
        const int offset = stbtt_GetFontOffsetForIndex(data, index);
        stbtt_fontinfo info;
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size() || stbtt_InitFont(&info, data, offset) == 0) {
            continue;
        }
        SystemFace face{file, index, {}};
        std::erase_if(missing, [&](char32_t c) {
            if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) == 0) return false;
            face.characters.push_back(c);
            return true;
        });
        if (!face.characters.empty()) faces.push_back(std::move(face));
    }
}

}  // namespace

std::vector<SystemFace> faces_for(std::span<const char32_t> characters) {
    std::vector<SystemFace> faces;
    if (characters.empty()) return faces;
    std::vector<char32_t> missing(characters.begin(), characters.end());
    for (const std::filesystem::path& file : font_files(fonts_folder())) {
        if (missing.empty()) break;
        take_from_file(file, missing, faces);
    }
    return faces;
}

}  // namespace orrelin::platform
