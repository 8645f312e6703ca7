#include "vault/cipher.h"

#include <algorithm>
#include <cstddef>

namespace orrelin {

namespace {

constexpr char NONCE_TEXT[] = "OrrelinVault";
static_assert(sizeof NONCE_TEXT - 1 == platform::GCM_NONCE_BYTES, "the nonce is twelve characters");

constexpr std::array<std::uint8_t, platform::GCM_NONCE_BYTES> nonce_bytes() {
    std::array<std::uint8_t, platform::GCM_NONCE_BYTES> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(NONCE_TEXT[i]);
    return bytes;
}

// The most plaintext GCM allows under one nonce: 2^32 - 2 blocks of 16 bytes.
constexpr std::uint64_t GCM_MAX_PLAINTEXT = (std::uint64_t{1} << 36) - 32;

// The program seals no associated data.
constexpr std::span<const std::uint8_t> NO_ASSOCIATED_DATA{};

}  // namespace

// Initialized before the program starts: nonce_bytes() is a constant expression.
// NOLINTNEXTLINE(cert-err58-cpp)
const std::array<std::uint8_t, platform::GCM_NONCE_BYTES> VAULT_NONCE = nonce_bytes();

SecureBytes derive_key(std::string_view key_text) {
    SecureBytes key(KEY_BYTES);
    const std::size_t count = std::min(key_text.size(), KEY_BYTES);
    for (std::size_t i = 0; i < count; ++i) key[i] = static_cast<std::uint8_t>(key_text[i]);
    return key;
}

std::optional<std::vector<std::uint8_t>> seal_payload(const SecureBytes& key, std::span<const std::uint8_t> plaintext) {
    if (key.size() != KEY_BYTES) return std::nullopt;
    return seal_payload(platform::Aes256Key(key.data(), KEY_BYTES), VAULT_NONCE, plaintext);
}

std::optional<std::vector<std::uint8_t>> seal_payload(platform::Aes256Key key, platform::GcmNonce nonce,
                                                      std::span<const std::uint8_t> plaintext) {
    if (plaintext.size() > GCM_MAX_PLAINTEXT) return std::nullopt;
    std::vector<std::uint8_t> sealed(plaintext.size() + TAG_BYTES);
    if (!platform::aes256_gcm_seal(key, nonce, NO_ASSOCIATED_DATA, plaintext, sealed)) return std::nullopt;
    return sealed;
}

std::optional<SecureBytes> open_payload(const SecureBytes& key, std::span<const std::uint8_t> sealed) {
    if (key.size() != KEY_BYTES) return std::nullopt;
    return open_payload(platform::Aes256Key(key.data(), KEY_BYTES), VAULT_NONCE, sealed);
}

std::optional<SecureBytes> open_payload(platform::Aes256Key key, platform::GcmNonce nonce,
                                        std::span<const std::uint8_t> sealed) {
    if (sealed.size() < TAG_BYTES) return std::nullopt;
    SecureBytes plaintext(sealed.size() - TAG_BYTES);
    if (!platform::aes256_gcm_open(key, nonce, NO_ASSOCIATED_DATA, sealed, plaintext.span())) return std::nullopt;
    return plaintext;
}

}  // namespace orrelin
