// The picture formats the program opens, each one row of the table in
// formats.cpp: its key, its name in messages, the extensions that choose it,
// its signature, its decoder and its probe. Everything else follows from the
// row: the build reads the keys from the table (picture/CMakeLists.txt) and
// compiles decode/<key>.cpp for each, tests/fuzz makes a target fuzz_<key>
// that replays tests/fuzz/crashers/<key>/, and the tests go through the rows.
// So a new format is its enumerator below, its row (with its signature beside
// it), its decoder file (decode/<key>.cpp, declared in decode/decoders.h) and
// its test pictures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "vault/picture/decode/decoders.h"

namespace orrelin {

// One enumerator a row, in the table's order (the table checks it).
enum class PictureFormat : std::uint8_t {
    PNG,
    JPEG,
    GIF,
    WEBP,
    TIFF,
    TGA,
    DDS,
    BMP,
    ICO,
    HDR,
    EXR,
    PNM,
    FARBFELD,
    QOI,
};

struct PictureFormatInfo {
    PictureFormat format;
    // Its name in the build and the tests ("farbfeld"): lower-case letters and digits.
    std::string_view key;
    // Its name in messages ("PNG", "Radiance HDR").
    std::string_view name;
    // The extensions that choose it, in lower case; the first is the one a
    // hint proposes. The places past the last are empty.
    std::array<std::string_view, 5> extensions;
    // Whether the bytes start with its signature; null for a format without
    // one (TGA).
    bool (*signature)(FileBytes file);
    Result<RgbaRaster> (*decode)(FileBytes file);
    Result<PictureSize> (*probe)(FileBytes file);
};

// Every row, in the order of PictureFormat.
std::span<const PictureFormatInfo> picture_formats();
const PictureFormatInfo& format_info(PictureFormat format);

// The decoder family for a file name's extension, compared without regard to
// ASCII case, or none for avif, pcx, every other extension and no extension.
std::optional<PictureFormat> format_for_path(const std::filesystem::path& path);

// The family whose signature the bytes start with, where the family has one.
std::optional<PictureFormat> sniff_format(FileBytes file);

// The format's name in messages ("PNG") and the extension it opens under ("png").
std::string_view format_name(PictureFormat format);
std::string_view format_extension(PictureFormat format);

}  // namespace orrelin
