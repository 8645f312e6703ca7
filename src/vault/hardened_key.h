// The hardened vault's keys, stretched from the key text with Argon2id
// (RFC 9106, version 0x13) in one lane, with no secret input and no
// associated data: every byte of the text as typed, none cut and none
// changed (the empty text too), under a 16-byte salt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "vault/secure_bytes.h"

namespace orrelin {

// What one derivation costs: its passes over its memory. The cost is part
// of the format (a vault opens only under the cost it was made with), so
// the program always uses STANDARD_KEY_COST; tests and fuzzing pass a cheap
// one so that a derivation takes microseconds.
struct KeyCost {
    std::uint32_t passes;
    std::size_t memory_bytes;  // a multiple of 1 KiB, at least 8 KiB
};

// 3 passes over 256 MiB: about half a second to a second a guess, here and
// for an attacker's every guess.
inline constexpr KeyCost STANDARD_KEY_COST{3, std::size_t{256} << 20};

inline constexpr std::size_t SALT_BYTES = 16;
using Salt = std::array<std::uint8_t, SALT_BYTES>;

// `out_bytes` bytes of Argon2id's tag; the system's words when its memory
// cannot be had.
Result<SecureBytes> stretch_key(std::string_view key_text, const Salt& salt, const KeyCost& cost,
                                std::size_t out_bytes);

}  // namespace orrelin
