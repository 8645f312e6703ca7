// Small helpers shared by our own decoders: a signed little-endian load (the
// unsigned loads of either byte order are base/byte_order.h's), sample
// scaling to 8 bits; and the messages of
// every decoder for a picture that is damaged, that uses what cannot be
// opened, or whose data stops early.
//
// The loads do not check bounds: each caller checks the span first.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_order.h"

namespace orrelin::binary {

inline std::int32_t le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(load_le32(p)); }

// A sample of 0..max brought to 0..255, rounded to nearest: round(v * 255 / max).
// For max = 65535 this is the usual (v * 255 + 32767) / 65535.
inline std::uint8_t scale_to_8(std::uint64_t value, std::uint64_t max) {
    return static_cast<std::uint8_t>((2 * value * 255 + max) / (2 * max));
}

// A colour channel of a packed pixel, read through its bit mask and scaled to 8 bits.
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift; 0 when the channel is absent

    MaskChannel() = default;
    explicit MaskChannel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    // `absent` is the value of a channel without a mask.
    std::uint8_t value(std::uint32_t pixel, std::uint8_t absent) const {
        if (max == 0) return absent;
        const std::uint32_t v = (pixel & mask) >> shift;
        return max == 255 ? static_cast<std::uint8_t>(v) : scale_to_8(v, max);
    }
};

// "TGA picture is damaged: the colour map is empty"
inline std::string damaged(std::string_view format, std::string_view what) {
    return std::string(format) + " picture is damaged: " + std::string(what);
}

// "BMP picture uses JPEG compression, which cannot be opened"
inline std::string unsupported(std::string_view format, std::string_view what) {
    return std::string(format) + " picture uses " + std::string(what) + ", which cannot be opened";
}

// "PPM picture is cut short: 1234 of 9216 bytes of pixels"
inline std::string cut_short(std::string_view format, std::uint64_t have, std::uint64_t need,
                             std::string_view what = "bytes of pixels") {
    return std::string(format) + " picture is cut short: " + std::to_string(have) + " of " + std::to_string(need) +
           " " + std::string(what);
}

}  // namespace orrelin::binary
