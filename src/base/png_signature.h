// The eight bytes every PNG file starts with: the vault's container writes
// them, and the picture reader (a PNG file, or a PNG inside an icon) looks for them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace orrelin {

inline constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= PNG_SIGNATURE.size() && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin());
}

}  // namespace orrelin
