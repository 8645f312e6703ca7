// The key made from the typed text, and the sealing of payloads with
// AES-256-GCM under one fixed nonce.
//
// derive_key copies the first 32 bytes of the key text as typed (no trimming,
// no normalisation, no hashing) into 32 zero bytes. The nonce is the same for
// every vault and is never stored in it; the tag follows the ciphertext.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/aes_gcm.h"
#include "vault/secure_bytes.h"

namespace orrelin {

// Twelve printable ASCII characters, used for sealing and opening alike.
// Vaults open only under the nonce they were sealed with: never change it.
extern const std::array<std::uint8_t, platform::GCM_NONCE_BYTES> VAULT_NONCE;

inline constexpr std::size_t KEY_BYTES = platform::AES256_KEY_BYTES;
inline constexpr std::size_t TAG_BYTES = platform::GCM_TAG_BYTES;

SecureBytes derive_key(std::string_view key_text);

// Ciphertext followed by the 16-byte tag, or nothing when the cipher fails
// or the plaintext is longer than GCM allows under one nonce. Under
// VAULT_NONCE, with a key of KEY_BYTES; or under the nonce given (the
// hardened vault's, one for each thing it seals).
std::optional<std::vector<std::uint8_t>> seal_payload(const SecureBytes& key, std::span<const std::uint8_t> plaintext);
std::optional<std::vector<std::uint8_t>> seal_payload(platform::Aes256Key key, platform::GcmNonce nonce,
                                                      std::span<const std::uint8_t> plaintext);

// The plaintext, or nothing when the sealed bytes are shorter than a tag or
// the tag does not match. Under VAULT_NONCE or the nonce given, as above.
std::optional<SecureBytes> open_payload(const SecureBytes& key, std::span<const std::uint8_t> sealed);
std::optional<SecureBytes> open_payload(platform::Aes256Key key, platform::GcmNonce nonce,
                                        std::span<const std::uint8_t> sealed);

}  // namespace orrelin
