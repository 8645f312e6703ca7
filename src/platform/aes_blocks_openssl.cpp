// Through OpenSSL 3's EVP interface, with padding off; one context, keyed
// once, serves every call. EVP's update takes an int length, so large
// inputs go through in pieces.
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "platform/aes_blocks.h"

namespace orrelin::platform {

namespace {

constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

struct Aes128Blocks::State {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context;
};

Aes128Blocks::Aes128Blocks(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Blocks::Aes128Blocks(Aes128Blocks&&) noexcept = default;
Aes128Blocks& Aes128Blocks::operator=(Aes128Blocks&&) noexcept = default;
Aes128Blocks::~Aes128Blocks() = default;

std::optional<Aes128Blocks> Aes128Blocks::create(std::span<const std::uint8_t, AES128_KEY_BYTES> key) {
    auto state = std::make_unique<State>();
    state->context.reset(EVP_CIPHER_CTX_new());
    if (!state->context ||
        EVP_EncryptInit_ex(state->context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state->context.get(), 0) != 1) {
        return std::nullopt;
    }
    return Aes128Blocks(std::move(state));
}

bool Aes128Blocks::encrypt(std::span<std::uint8_t> blocks) const {
    if (blocks.size() % AES_BLOCK_BYTES != 0) return false;
    for (std::size_t at = 0; at < blocks.size(); at += PIECE_BYTES) {
        const std::size_t size = std::min(PIECE_BYTES, blocks.size() - at);
        int written = 0;
        if (EVP_EncryptUpdate(state_->context.get(), blocks.data() + at, &written, blocks.data() + at,
                              static_cast<int>(size)) != 1 ||
            static_cast<std::size_t>(written) != size) {
            return false;
        }
    }
    return true;
}

}  // namespace orrelin::platform
