// The frame carried by a vault's pixels, from slot 0 on:
//
//   offset  size           field
//   0       4              sealed_length, unsigned 32-bit little-endian
//   4       sealed_length  sealed: AES-256-GCM ciphertext of one VaultPayload,
//                          then its 16-byte tag
//
// Nothing follows the frame and nothing marks its end. There is no magic
// number, version or checksum: a picture is a vault only when its length
// fits and its sealed bytes open under the key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace orrelin {

inline constexpr std::size_t FRAME_PREFIX_BYTES = 4;

std::vector<std::uint8_t> build_frame(std::span<const std::uint8_t> sealed);

// The sealed bytes inside `carried` (the bytes extract_bits gave), or
// IMAGE_TOO_SMALL ("Image too small or not a vault") when fewer than 4 bytes
// are carried, or FRAME_PAST_END ("Invalid Vault Data") when the stored
// length runs past the end.
Result<std::span<const std::uint8_t>> read_frame(std::span<const std::uint8_t> carried);

// Little-endian helpers for the length prefix.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void store_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace orrelin
