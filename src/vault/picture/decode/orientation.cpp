#include "vault/picture/decode/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vault/picture/decode/binary.h"

namespace orrelin {

namespace {

constexpr std::uint16_t TIFF_MAGIC = 42;
constexpr std::uint16_t ORIENTATION_TAG = 274;
constexpr std::uint16_t SHORT_TYPE = 3;
constexpr std::size_t ENTRY_BYTES = 12;  // tag, type, count, value or offset

// Where stored pixel (x, y) goes in the upright raster, as a pixel index:
// origin + x * across + y * down.
struct Steps {
    std::ptrdiff_t origin, across, down;
};

Steps steps_of(Orientation orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
    const std::ptrdiff_t upright_width = swaps_sides(orientation) ? h : w;
    switch (orientation) {
    case 2: return {w - 1, -1, upright_width};
    case 3: return {(h - 1) * upright_width + w - 1, -1, -upright_width};
    case 4: return {(h - 1) * upright_width, 1, -upright_width};
    case 5: return {0, upright_width, 1};
    case 6: return {h - 1, upright_width, -1};
    case 7: return {(w - 1) * upright_width + h - 1, -upright_width, -1};
    case 8: return {(w - 1) * upright_width, -upright_width, 1};
    default: return {0, 1, upright_width};
    }
}

}  // namespace

Orientation exif_orientation(std::span<const std::uint8_t> segment) {
    static constexpr std::uint8_t EXIF[] = {'E', 'x', 'i', 'f', 0, 0};
    constexpr std::size_t TIFF_HEADER_BYTES = 8;  // byte order, 42, offset of the first directory
    if (segment.size() < sizeof EXIF + TIFF_HEADER_BYTES || !std::equal(EXIF, EXIF + sizeof EXIF, segment.begin()))
        return AS_STORED;
    // Offsets in EXIF data count from the start of its TIFF header.
    const std::span<const std::uint8_t> tiff = segment.subspan(sizeof EXIF);
    bool little = false;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] != 'M' || tiff[1] != 'M') {
        return AS_STORED;
    }
    const auto u16 = [&](std::uint64_t at) { return little ? load_le16(&tiff[at]) : load_be16(&tiff[at]); };
    const auto u32 = [&](std::uint64_t at) { return little ? load_le32(&tiff[at]) : load_be32(&tiff[at]); };
    if (u16(2) != TIFF_MAGIC) return AS_STORED;

    const std::uint64_t directory = u32(4);
    if (directory + 2 > tiff.size()) return AS_STORED;
    const std::uint64_t entries = u16(directory);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + i * ENTRY_BYTES;
        if (at + ENTRY_BYTES > tiff.size()) break;
        if (u16(at) != ORIENTATION_TAG) continue;
        // One SHORT, held in the first two bytes of the value field.
        if (u16(at + 2) != SHORT_TYPE || u32(at + 4) != 1) return AS_STORED;
        const std::uint16_t value = u16(at + 8);
        return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : AS_STORED;
    }
    return AS_STORED;
}

void place_rows(RgbaRaster& upright, Orientation orientation, std::uint32_t stored_width, std::uint32_t stored_height,
                std::uint32_t first_row, const std::uint8_t* rows, std::uint32_t count) {
    const Steps steps = steps_of(orientation, stored_width, stored_height);
    std::uint8_t* const pixels = upright.pixels.data();
    const auto place = [&](std::uint32_t x, std::uint32_t i) {
        const std::ptrdiff_t to =
            steps.origin + std::ptrdiff_t{x} * steps.across + std::ptrdiff_t{first_row + i} * steps.down;
        std::memcpy(pixels + 4 * to, rows + (std::size_t{i} * stored_width + x) * 4, 4);
    };
    // Walked so that the writes run along the upright rows: for a turn or a
    // diagonal mirror, the pixels of one stored column lie side by side.
    if (swaps_sides(orientation)) {
        for (std::uint32_t x = 0; x < stored_width; ++x)
            for (std::uint32_t i = 0; i < count; ++i) place(x, i);
    } else {
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint32_t x = 0; x < stored_width; ++x) place(x, i);
    }
}

}  // namespace orrelin
