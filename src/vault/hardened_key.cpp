#include "vault/hardened_key.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>

namespace orrelin {

namespace {

// libsodium picks its fastest code for the processor once, before first use.
bool library_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<SecureBytes> stretch_key(std::string_view key_text, const Salt& salt, const KeyCost& cost,
                                std::size_t out_bytes) {
    if (!library_ready()) return fail(ErrorCode::SYSTEM, "The key derivation library cannot start");
    SecureBytes out(out_bytes);
    errno = 0;
    if (crypto_pwhash(out.data(), out.size(), key_text.data(), key_text.size(), salt.data(), cost.passes,
                      cost.memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        // The library says why only through errno: ENOMEM when the memory
        // is refused, EINVAL for a cost outside its bounds.
        return fail(ErrorCode::SYSTEM, std::strerror(errno != 0 ? errno : ENOMEM));
    }
    return out;
}

}  // namespace orrelin
