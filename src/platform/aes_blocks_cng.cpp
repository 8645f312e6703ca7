// Through Windows CNG (BCrypt) in ECB mode. The key object is made once and
// serves every call; CNG encrypts from one buffer into another, so each call
// goes through a scratch buffer of its own.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/aes_blocks.h"

namespace orrelin::platform {

namespace {

constexpr NTSTATUS STATUS_OK = 0;
constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

}  // namespace

struct Aes128Blocks::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (key != nullptr) BCryptDestroyKey(key);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Aes128Blocks::Aes128Blocks(std::unique_ptr<State> state) : state_(std::move(state)) {}
Aes128Blocks::Aes128Blocks(Aes128Blocks&&) noexcept = default;
Aes128Blocks& Aes128Blocks::operator=(Aes128Blocks&&) noexcept = default;
Aes128Blocks::~Aes128Blocks() = default;

std::optional<Aes128Blocks> Aes128Blocks::create(std::span<const std::uint8_t, AES128_KEY_BYTES> key) {
    auto state = std::make_unique<State>();
    if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) != STATUS_OK) {
        state->algorithm = nullptr;
        return std::nullopt;
    }
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
    if (BCryptSetProperty(state->algorithm, BCRYPT_CHAINING_MODE, mode, sizeof BCRYPT_CHAIN_MODE_ECB, 0) != STATUS_OK ||
        BCryptGenerateSymmetricKey(state->algorithm, &state->key, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                   static_cast<ULONG>(key.size()), 0) != STATUS_OK) {
        state->key = nullptr;
        return std::nullopt;
    }
    return Aes128Blocks(std::move(state));
}

bool Aes128Blocks::encrypt(std::span<std::uint8_t> blocks) const {
    if (blocks.size() % AES_BLOCK_BYTES != 0) return false;
    std::vector<std::uint8_t> out(std::min(PIECE_BYTES, blocks.size()));
    for (std::size_t at = 0; at < blocks.size(); at += PIECE_BYTES) {
        const auto size = static_cast<ULONG>(std::min(PIECE_BYTES, blocks.size() - at));
        ULONG written = 0;
        if (BCryptEncrypt(state_->key, blocks.data() + at, size, nullptr, nullptr, 0, out.data(), size, &written, 0) !=
                STATUS_OK ||
            written != size) {
            return false;
        }
        std::memcpy(blocks.data() + at, out.data(), size);
    }
    return true;
}

}  // namespace orrelin::platform
