// AES-256-GCM (NIST SP 800-38D) with a 96-bit nonce, associated data that the
// tag covers but the ciphertext does not hold (both vaults give none), and a
// 128-bit tag appended to the ciphertext. OpenSSL 3 on Linux, CNG on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orrelin::platform {

inline constexpr std::size_t AES256_KEY_BYTES = 32;
inline constexpr std::size_t GCM_NONCE_BYTES = 12;
inline constexpr std::size_t GCM_TAG_BYTES = 16;

using Aes256Key = std::span<const std::uint8_t, AES256_KEY_BYTES>;
using GcmNonce = std::span<const std::uint8_t, GCM_NONCE_BYTES>;

// Writes plaintext.size() + 16 bytes (ciphertext, then tag) to `sealed`, which
// must be that long. False when the cipher fails.
bool aes256_gcm_seal(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> sealed);

// Verifies the tag (the last 16 bytes of `sealed`) and writes
// sealed.size() - 16 bytes of plaintext to `plaintext`, which must be that
// long. False, with `plaintext` wiped, when the tag does not match or
// `sealed` is shorter than a tag.
bool aes256_gcm_open(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plaintext);

}  // namespace orrelin::platform
