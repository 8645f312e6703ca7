// Helpers of the library-backed decoders for counting their working memory
// against the decode ceiling (limits.h).
#pragma once

#include <cstdint>

namespace orrelin {

// check_decode_size counts working memory per pixel. A library's buffers that
// grow with one side only (row buffers, blocks of scanlines) are counted by
// spreading their bytes over the picture's pixels, rounded up, so a picture
// one row high and very wide is charged for its row buffers in full.
// Both sides are below 2^32, so their product fits.
constexpr std::uint64_t share_per_pixel(std::uint64_t bytes, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    if (pixels == 0) return 0;
    return bytes / pixels + (bytes % pixels != 0 ? 1 : 0);
}

// A 16-bit sample scaled to 8 bits, rounded to nearest: v * 255 / 65535.
constexpr std::uint8_t scale_16_to_8(std::uint32_t v) {
    return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

}  // namespace orrelin
