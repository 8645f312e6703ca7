#include "vault/bits.h"

#include <algorithm>

namespace orrelin {

namespace {

// Eight pixels hold 24 slots, exactly three data bytes: the fast paths work
// on such groups, the tails slot by slot.
constexpr std::uint64_t GROUP_PIXELS = 8;
constexpr std::uint64_t GROUP_BYTES = 3;

std::size_t sample_of_slot(std::uint64_t slot) { return static_cast<std::size_t>(slot / 3 * 4 + slot % 3); }

void embed_group(std::uint8_t* px, std::uint32_t bits) {
    for (int i = 0; i < 8; ++i, px += 4, bits >>= 3) {
        px[0] = static_cast<std::uint8_t>((px[0] & 0xFE) | (bits & 1));
        px[1] = static_cast<std::uint8_t>((px[1] & 0xFE) | ((bits >> 1) & 1));
        px[2] = static_cast<std::uint8_t>((px[2] & 0xFE) | ((bits >> 2) & 1));
    }
}

std::uint32_t extract_group(const std::uint8_t* px) {
    std::uint32_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        const std::uint8_t* p = px + 4 * i;
        bits = bits << 3 | std::uint32_t(p[2] & 1) << 2 | std::uint32_t(p[1] & 1) << 1 | (p[0] & 1u);
    }
    return bits;
}

}  // namespace

std::uint64_t raster_capacity(std::uint64_t width, std::uint64_t height) { return 3 * width * height / 8; }

void embed_bits(RgbaRaster& raster, std::span<const std::uint8_t> data) {
    const std::uint64_t slots = 3 * std::uint64_t{raster.width} * raster.height;
    const std::uint64_t bits = std::min<std::uint64_t>(std::uint64_t{data.size()} * 8, slots);
    std::uint8_t* px = raster.pixels.data();

    const std::uint64_t groups = bits / (GROUP_BYTES * 8);
    const std::uint8_t* in = data.data();
    for (std::uint64_t g = 0; g < groups; ++g, in += GROUP_BYTES, px += GROUP_PIXELS * 4)
        embed_group(px, std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16);

    px = raster.pixels.data();
    for (std::uint64_t slot = groups * GROUP_BYTES * 8; slot < bits; ++slot) {
        const auto bit = static_cast<std::uint8_t>((data[static_cast<std::size_t>(slot / 8)] >> (slot % 8)) & 1);
        std::uint8_t& sample = px[sample_of_slot(slot)];
        sample = static_cast<std::uint8_t>((sample & 0xFE) | bit);
    }
}

void extract_bits_from_pixels(std::span<const std::uint8_t> pixels, std::uint8_t* out) {
    const std::uint64_t pixel_count = pixels.size() / 4;
    const std::uint64_t groups = pixel_count / GROUP_PIXELS;
    const std::uint8_t* px = pixels.data();
    for (std::uint64_t g = 0; g < groups; ++g, px += GROUP_PIXELS * 4, out += GROUP_BYTES) {
        const std::uint32_t bits = extract_group(px);
        out[0] = static_cast<std::uint8_t>(bits);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits >> 16);
    }
    // The last partial group: at most 7 pixels, 21 slots, 2 whole bytes.
    const std::uint64_t tail_slots = (pixel_count % GROUP_PIXELS) * 3;
    for (std::uint64_t byte = 0; byte < tail_slots / 8; ++byte) {
        std::uint8_t value = 0;
        for (std::uint64_t k = 0; k < 8; ++k)
            value = static_cast<std::uint8_t>(value | (px[sample_of_slot(byte * 8 + k)] & 1) << k);
        out[byte] = value;
    }
}

std::vector<std::uint8_t> extract_bits(const RgbaRaster& raster) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(raster_capacity(raster.width, raster.height)));
    extract_bits_from_pixels(raster.pixels.span(), bytes.data());
    return bytes;
}

}  // namespace orrelin
