// AES-256-GCM through OpenSSL 3's EVP interface. OpenSSL picks the
// processor's AES and carry-less multiply instructions when they are present
// and its portable code otherwise; both give the same bytes.
//
// The EVP update calls take an int length, so inputs and associated data go
// through in pieces of at most PIECE_BYTES. GCM is a stream mode: how a message
// is cut into pieces does not change the ciphertext or the tag.
#include "platform/aes_gcm.h"
#include "platform/secure_wipe.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orrelin::platform {
namespace {

// A multiple of the AES block size, well below INT_MAX.
constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;
static_assert(PIECE_BYTES % 16 == 0 && PIECE_BYTES <= static_cast<std::size_t>(INT_MAX));

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

enum class Direction { seal, open };

// Sets up AES-256-GCM with a 12-byte nonce, then the key and the nonce.
CipherContext start(Direction direction, Aes256Key key, GcmNonce nonce) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return nullptr;
    const int encrypt = direction == Direction::seal ? 1 : 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(GCM_NONCE_BYTES), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1) {
        return nullptr;
    }
    return context;
}

// Feeds `input` through the cipher piece by piece. With `output` null the
// bytes are associated data; otherwise exactly input.size() bytes are written
// to it (GCM keeps no block back).
bool feed(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input, std::uint8_t* output) {
    std::size_t done = 0;
    while (done < input.size()) {
        const std::size_t piece = std::min(PIECE_BYTES, input.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(context, output == nullptr ? nullptr : output + done, &written, input.data() + done,
                             static_cast<int>(piece)) != 1) {
            return false;
        }
        if (output != nullptr && static_cast<std::size_t>(written) != piece) return false;
        done += piece;
    }
    return true;
}

}  // namespace

bool aes256_gcm_seal(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> sealed) {
    if (plaintext.size() > SIZE_MAX - GCM_TAG_BYTES || sealed.size() != plaintext.size() + GCM_TAG_BYTES) return false;
    const CipherContext context = start(Direction::seal, key, nonce);
    if (!context) return false;
    std::uint8_t* const tag = sealed.data() + plaintext.size();
    int final_bytes = 0;
    return feed(context.get(), associated, nullptr) && feed(context.get(), plaintext, sealed.data()) &&
           EVP_CipherFinal_ex(context.get(), tag, &final_bytes) == 1 && final_bytes == 0 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(GCM_TAG_BYTES), tag) == 1;
}

bool aes256_gcm_open(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plaintext) {
    const bool opened = [&] {
        if (sealed.size() < GCM_TAG_BYTES || plaintext.size() != sealed.size() - GCM_TAG_BYTES) return false;
        const CipherContext context = start(Direction::open, key, nonce);
        if (!context) return false;
        const std::span<const std::uint8_t> ciphertext = sealed.first(plaintext.size());
        // The tag is handed over through a non-const pointer, so it is copied out first.
        std::array<std::uint8_t, GCM_TAG_BYTES> tag{};
        std::copy(sealed.end() - static_cast<std::ptrdiff_t>(GCM_TAG_BYTES), sealed.end(), tag.begin());
        std::array<std::uint8_t, 16> unused{};
        int final_bytes = 0;
        // The final call compares the computed tag with the given one in constant time.
        return feed(context.get(), associated, nullptr) && feed(context.get(), ciphertext, plaintext.data()) &&
               EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(GCM_TAG_BYTES), tag.data()) ==
                   1 &&
               EVP_CipherFinal_ex(context.get(), unused.data(), &final_bytes) == 1 && final_bytes == 0;
    }();
    if (!opened) secure_wipe(plaintext.data(), plaintext.size());
    return opened;
}

}  // namespace orrelin::platform
