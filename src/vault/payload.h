// VaultPayload, the plaintext sealed inside a vault:
//
//   offset        size          field
//   0             1             name_length, 0 to 255
//   1             name_length   name: the hidden file's name, UTF-8, no folder, no terminator
//   1 + length    the rest      content: the hidden file's bytes, unchanged
//
// The content's length is not stored: it runs to the end of the plaintext.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "vault/secure_bytes.h"

namespace orrelin {

inline constexpr std::size_t MAX_NAME_BYTES = 255;

// The name must take at most 255 bytes.
SecureBytes build_payload(std::string_view name, std::span<const std::uint8_t> content);

struct PayloadView {
    std::span<const std::uint8_t> name;
    std::span<const std::uint8_t> content;
};

// PAYLOAD_INVALID ("Invalid Vault Data") for an empty plaintext or a name that
// runs past its end.
Result<PayloadView> read_payload(std::span<const std::uint8_t> plaintext);

}  // namespace orrelin
