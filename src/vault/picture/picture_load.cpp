#include "vault/picture/picture_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "vault/file_names.h"

namespace fs = std::filesystem;

namespace {

struct FormatInfo {
    PictureFormat format;
    std::string_view name;
    std::string_view extension;  // the one a hint proposes
    Result<RgbaRaster> (*decode)(FileBytes);
    Result<PictureSize> (*probe)(FileBytes);
};

constexpr std::array<FormatInfo, 14> FORMATS = {{
    {PictureFormat::PNG, "PNG", "png", decode_png, probe_png},
    {PictureFormat::JPEG, "JPEG", "jpg", decode_jpeg, probe_jpeg},
    {PictureFormat::GIF, "GIF", "gif", decode_gif, probe_gif},
    {PictureFormat::WEBP, "WebP", "webp", decode_webp, probe_webp},
    {PictureFormat::TIFF, "TIFF", "tif", decode_tiff, probe_tiff},
    {PictureFormat::TGA, "TGA", "tga", decode_tga, probe_tga},
    {PictureFormat::DDS, "DDS", "dds", decode_dds, probe_dds},
    {PictureFormat::BMP, "BMP", "bmp", decode_bmp, probe_bmp},
    {PictureFormat::ICO, "ICO", "ico", decode_ico, probe_ico},
    {PictureFormat::HDR, "Radiance HDR", "hdr", decode_hdr, probe_hdr},
    {PictureFormat::EXR, "OpenEXR", "exr", decode_exr, probe_exr},
    {PictureFormat::PNM, "PNM", "pnm", decode_pnm, probe_pnm},
    {PictureFormat::FARBFELD, "farbfeld", "ff", decode_farbfeld, probe_farbfeld},
    {PictureFormat::QOI, "QOI", "qoi", decode_qoi, probe_qoi},
}};

const FormatInfo& info(PictureFormat format) {
    return *std::find_if(FORMATS.begin(), FORMATS.end(), [&](const FormatInfo& f) { return f.format == format; });
}

struct ExtensionEntry {
    std::string_view extension;
    PictureFormat format;
};

constexpr std::array<ExtensionEntry, 22> EXTENSIONS = {{
    {"png", PictureFormat::PNG},   {"apng", PictureFormat::PNG},  {"jpg", PictureFormat::JPEG},
    {"jpeg", PictureFormat::JPEG}, {"jfif", PictureFormat::JPEG}, {"gif", PictureFormat::GIF},
    {"webp", PictureFormat::WEBP}, {"tif", PictureFormat::TIFF},  {"tiff", PictureFormat::TIFF},
    {"tga", PictureFormat::TGA},   {"dds", PictureFormat::DDS},   {"bmp", PictureFormat::BMP},
    {"ico", PictureFormat::ICO},   {"hdr", PictureFormat::HDR},   {"exr", PictureFormat::EXR},
    {"pbm", PictureFormat::PNM},   {"pam", PictureFormat::PNM},   {"ppm", PictureFormat::PNM},
    {"pgm", PictureFormat::PNM},   {"pnm", PictureFormat::PNM},   {"ff", PictureFormat::FARBFELD},
    {"qoi", PictureFormat::QOI},
}};

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The magic is a string literal; its terminating zero is not part of it, so
// signatures holding zero bytes are compared whole.
template <std::size_t N>
bool starts_with(FileBytes file, const char (&magic)[N]) {
    return file.size() >= N - 1 && std::memcmp(file.data(), magic, N - 1) == 0;
}

}  // namespace

std::optional<PictureFormat> format_for_path(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string ext = display_path(name.extension());
    if (ext.size() < 2) return std::nullopt;  // no extension, or a name ending in "."
    ext = ascii_lower(ext.substr(1));
    for (const auto& entry : EXTENSIONS)
        if (entry.extension == ext) return entry.format;
    return std::nullopt;
}

std::optional<PictureFormat> sniff_format(FileBytes file) {
    if (starts_with(file, "\x89PNG\r\n\x1a\n")) return PictureFormat::PNG;
    if (starts_with(file, "\xFF\xD8\xFF")) return PictureFormat::JPEG;
    if (starts_with(file, "GIF87a") || starts_with(file, "GIF89a")) return PictureFormat::GIF;
    if (file.size() >= 12 && starts_with(file, "RIFF") && std::memcmp(file.data() + 8, "WEBP", 4) == 0)
        return PictureFormat::WEBP;
    if (starts_with(file, "II*\0") || starts_with(file, "MM\0*")) return PictureFormat::TIFF;
    if (starts_with(file, "DDS ")) return PictureFormat::DDS;
    if (starts_with(file, "BM")) return PictureFormat::BMP;
    if (starts_with(file, "\0\0\1\0")) return PictureFormat::ICO;
    if (starts_with(file, "#?RADIANCE") || starts_with(file, "#?RGBE")) return PictureFormat::HDR;
    if (starts_with(file, "\x76\x2f\x31\x01")) return PictureFormat::EXR;
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '7') return PictureFormat::PNM;
    if (starts_with(file, "farbfeld")) return PictureFormat::FARBFELD;
    if (starts_with(file, "qoif")) return PictureFormat::QOI;
    return std::nullopt;  // TGA has no signature
}

std::string_view format_name(PictureFormat format) { return info(format).name; }
std::string_view format_extension(PictureFormat format) { return info(format).extension; }

Error explain_failure(PictureFormat format, FileBytes file, Error failure) {
    const auto actual = sniff_format(file);
    if (!actual || *actual == format) return failure;
    return fail("This file is a " + std::string(format_name(*actual)) + " picture, not a " +
                std::string(format_name(format)) + " one: give it a ." + std::string(format_extension(*actual)) +
                " name to open it");
}

Error unsupported_format(const fs::path& path) {
    const std::string ext = display_path(path.extension());  // as the user sees it
    return fail(ext.empty() ? "Unsupported picture format: the file name has no extension"
                            : "Unsupported picture format \"" + ext + "\"");
}

Result<RgbaRaster> decode_picture(PictureFormat format, FileBytes file) {
    Result<RgbaRaster> picture = info(format).decode(file);
    if (picture.ok()) return picture;
    return explain_failure(format, file, std::move(picture).error());
}

Result<RgbaRaster> decode_mapped_picture(PictureFormat format, const platform::MappedFile& file) {
    Result<RgbaRaster> picture = decode_picture(format, file.bytes());
    auto read = file.status();
    if (!read) return std::move(read).error();
    return picture;
}

Result<RgbaRaster> load_raster(const fs::path& path) {
    auto file = platform::MappedFile::open(path);
    if (!file) return std::move(file).error();
    const auto format = format_for_path(path);
    if (!format) return unsupported_format(path);
    return decode_mapped_picture(*format, *file);
}

Result<PictureSize> probe_picture(PictureFormat format, FileBytes file) {
    Result<PictureSize> size = info(format).probe(file);
    if (size.ok()) return size;
    return explain_failure(format, file, std::move(size).error());
}

Result<PictureSize> probe_raster_size(const fs::path& path) {
    auto file = platform::MappedFile::open(path);
    if (!file) return std::move(file).error();
    const auto format = format_for_path(path);
    if (!format) return unsupported_format(path);
    Result<PictureSize> size = probe_picture(*format, file->bytes());
    auto read = file->status();  // a header cut short while it was read
    if (!read) return std::move(read).error();
    return size;
}
