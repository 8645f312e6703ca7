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

#include "base/byte_order.h"  // load_le32 and store_le32, for the length prefix
#include "base/result.h"

namespace orrelin {

inline constexpr std::size_t FRAME_PREFIX_BYTES = 4;

std::vector<std::uint8_t> build_frame(std::span<const std::uint8_t> sealed);

// The sealed bytes inside `carried` (the bytes extract_bits gave), or
// IMAGE_TOO_SMALL ("Image too small or not a vault") when fewer than 4 bytes
// are carried, or FRAME_PAST_END ("Invalid Vault Data") when the stored
// length runs past the end.
Result<std::span<const std::uint8_t>> read_frame(std::span<const std::uint8_t> carried);


}  // namespace orrelin
