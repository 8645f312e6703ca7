#include "vault/picture/formats.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "base/png_signature.h"
#include "vault/file_names.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace {

// The magic is a string literal; its terminating zero is not part of it, so
// signatures holding zero bytes are compared whole.
template <std::size_t N>
bool starts_with(FileBytes file, const char (&magic)[N], std::size_t at = 0) {
    return file.size() >= at + N - 1 && std::memcmp(file.data() + at, magic, N - 1) == 0;
}

// The signatures, for the table's rows.
bool jpeg_signature(FileBytes f) { return starts_with(f, "\xFF\xD8\xFF"); }
bool gif_signature(FileBytes f) { return starts_with(f, "GIF87a") || starts_with(f, "GIF89a"); }
bool webp_signature(FileBytes f) { return starts_with(f, "RIFF") && starts_with(f, "WEBP", 8); }
bool tiff_signature(FileBytes f) { return starts_with(f, "II*\0") || starts_with(f, "MM\0*"); }
bool dds_signature(FileBytes f) { return starts_with(f, "DDS "); }
bool bmp_signature(FileBytes f) { return starts_with(f, "BM"); }
bool ico_signature(FileBytes f) { return starts_with(f, "\0\0\1\0"); }
bool hdr_signature(FileBytes f) { return starts_with(f, "#?RADIANCE") || starts_with(f, "#?RGBE"); }
bool exr_signature(FileBytes f) { return starts_with(f, "\x76\x2f\x31\x01"); }
bool pnm_signature(FileBytes f) { return f.size() >= 2 && f[0] == 'P' && f[1] >= '1' && f[1] <= '7'; }
bool farbfeld_signature(FileBytes f) { return starts_with(f, "farbfeld"); }
bool qoi_signature(FileBytes f) { return starts_with(f, "qoif"); }

// The table. Each row begins on a line of its own with its enumerator and its
// key, which is how the build finds the keys: keep that line's shape.
constexpr auto FORMATS = std::to_array<PictureFormatInfo>({
    {PictureFormat::PNG, "png", "PNG", {"png", "apng"}, has_png_signature, decode_png, probe_png},
    {PictureFormat::JPEG, "jpeg", "JPEG", {"jpg", "jpeg", "jfif"}, jpeg_signature, decode_jpeg, probe_jpeg},
    {PictureFormat::GIF, "gif", "GIF", {"gif"}, gif_signature, decode_gif, probe_gif},
    {PictureFormat::WEBP, "webp", "WebP", {"webp"}, webp_signature, decode_webp, probe_webp},
    {PictureFormat::TIFF, "tiff", "TIFF", {"tif", "tiff"}, tiff_signature, decode_tiff, probe_tiff},
    {PictureFormat::TGA, "tga", "TGA", {"tga"}, nullptr, decode_tga, probe_tga},  // TGA has no signature
    {PictureFormat::DDS, "dds", "DDS", {"dds"}, dds_signature, decode_dds, probe_dds},
    {PictureFormat::BMP, "bmp", "BMP", {"bmp"}, bmp_signature, decode_bmp, probe_bmp},
    {PictureFormat::ICO, "ico", "ICO", {"ico"}, ico_signature, decode_ico, probe_ico},
    {PictureFormat::HDR, "hdr", "Radiance HDR", {"hdr"}, hdr_signature, decode_hdr, probe_hdr},
    {PictureFormat::EXR, "exr", "OpenEXR", {"exr"}, exr_signature, decode_exr, probe_exr},
    {PictureFormat::PNM, "pnm", "PNM", {"pnm", "pbm", "pgm", "ppm", "pam"}, pnm_signature, decode_pnm, probe_pnm},
    {PictureFormat::FARBFELD, "farbfeld", "farbfeld", {"ff"}, farbfeld_signature, decode_farbfeld, probe_farbfeld},
    {PictureFormat::QOI, "qoi", "QOI", {"qoi"}, qoi_signature, decode_qoi, probe_qoi},
});

constexpr bool rows_follow_the_enumerators() {
    for (std::size_t i = 0; i < FORMATS.size(); ++i)
        if (static_cast<std::size_t>(FORMATS[i].format) != i) return false;
    return true;
}
static_assert(rows_follow_the_enumerators(), "the table's rows are in the order of PictureFormat");

constexpr bool lower_case_word(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The build names files and targets after the keys.
constexpr bool keys_are_distinct_words() {
    for (std::size_t i = 0; i < FORMATS.size(); ++i) {
        if (!lower_case_word(FORMATS[i].key)) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (FORMATS[j].key == FORMATS[i].key) return false;
    }
    return true;
}
static_assert(keys_are_distinct_words(), "every key is its own, in lower-case letters and digits");

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::span<const PictureFormatInfo> picture_formats() { return FORMATS; }

const PictureFormatInfo& format_info(PictureFormat format) {
    const auto row = static_cast<std::size_t>(format);
    assert(row < FORMATS.size());
    return FORMATS[row];
}

std::optional<PictureFormat> format_for_path(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string ext = display_path(name.extension());
    if (ext.size() < 2) return std::nullopt;  // no extension, or a name ending in "."
    ext = ascii_lower(ext.substr(1));
    for (const PictureFormatInfo& row : FORMATS)
        if (std::ranges::find(row.extensions, ext) != row.extensions.end()) return row.format;
    return std::nullopt;
}

std::optional<PictureFormat> sniff_format(FileBytes file) {
    for (const PictureFormatInfo& row : FORMATS)
        if (row.signature && row.signature(file)) return row.format;
    return std::nullopt;
}

std::string_view format_name(PictureFormat format) { return format_info(format).name; }
std::string_view format_extension(PictureFormat format) { return format_info(format).extensions[0]; }

}  // namespace orrelin
