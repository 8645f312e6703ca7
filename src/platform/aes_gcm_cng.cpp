// AES-256-GCM through Windows CNG (BCrypt). CNG takes one message of up to
// 4 GiB per call, far beyond what a vault can carry (the decode ceiling
// bounds a carrier's capacity to a few hundred megabytes), so every message
// goes through in one call.
#include "platform/aes_gcm.h"
#include "platform/secure_wipe.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace orrelin::platform {
namespace {

// MinGW's headers lack NT_SUCCESS; every status but 0 is a failure here
// (a wrong tag gives STATUS_AUTH_TAG_MISMATCH, 0xC000A002).
constexpr NTSTATUS STATUS_OK = 0;

constexpr std::size_t MAX_CALL_BYTES = ULONG_MAX;

class Algorithm {
public:
    Algorithm() {
        if (BCryptOpenAlgorithmProvider(&handle_, BCRYPT_AES_ALGORITHM, nullptr, 0) != STATUS_OK) {
            handle_ = nullptr;
            return;
        }
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
        if (BCryptSetProperty(handle_, BCRYPT_CHAINING_MODE, mode, sizeof BCRYPT_CHAIN_MODE_GCM, 0) != STATUS_OK) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            handle_ = nullptr;
        }
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    ~Algorithm() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
public:
    Key(const Algorithm& algorithm, Aes256Key key) {
        if (algorithm.get() == nullptr ||
            BCryptGenerateSymmetricKey(algorithm.get(), &handle_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                       static_cast<ULONG>(key.size()), 0) != STATUS_OK) {
            handle_ = nullptr;
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle_ != nullptr) BCryptDestroyKey(handle_);
    }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

enum class Direction { seal, open };

// Runs the cipher over `input` into `output` (the same length); `tag` is
// written when sealing and checked when opening.
bool run(Direction direction, Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
         std::span<const std::uint8_t> input, std::uint8_t* output, std::uint8_t* tag) {
    if (associated.size() > MAX_CALL_BYTES || input.size() > MAX_CALL_BYTES) return false;
    const Algorithm algorithm;
    const Key handle(algorithm, key);
    if (handle.get() == nullptr) return false;

    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data());
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = associated.empty() ? nullptr : const_cast<PUCHAR>(associated.data());
    info.cbAuthData = static_cast<ULONG>(associated.size());
    info.pbTag = tag;
    info.cbTag = static_cast<ULONG>(GCM_TAG_BYTES);

    // A null output buffer would make the call a size query that checks no
    // tag, so an empty message goes through a one-byte stand-in.
    const auto size = static_cast<ULONG>(input.size());
    UCHAR stand_in = 0;
    auto* in = input.empty() ? &stand_in : const_cast<PUCHAR>(input.data());
    auto* out = input.empty() ? &stand_in : output;
    ULONG written = 0;
    const NTSTATUS status = direction == Direction::seal
                                ? BCryptEncrypt(handle.get(), in, size, &info, nullptr, 0, out, size, &written, 0)
                                : BCryptDecrypt(handle.get(), in, size, &info, nullptr, 0, out, size, &written, 0);
    return status == STATUS_OK && written == size;
}

}  // namespace

bool aes256_gcm_seal(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> sealed) {
    if (plaintext.size() > SIZE_MAX - GCM_TAG_BYTES || sealed.size() != plaintext.size() + GCM_TAG_BYTES) return false;
    return run(Direction::seal, key, nonce, associated, plaintext, sealed.data(), sealed.data() + plaintext.size());
}

bool aes256_gcm_open(Aes256Key key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                     std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plaintext) {
    bool opened = false;
    if (sealed.size() >= GCM_TAG_BYTES && plaintext.size() == sealed.size() - GCM_TAG_BYTES) {
        // CNG takes the expected tag through a non-const pointer, so it is copied out first.
        std::array<std::uint8_t, GCM_TAG_BYTES> tag{};
        std::copy(sealed.end() - static_cast<std::ptrdiff_t>(GCM_TAG_BYTES), sealed.end(), tag.begin());
        opened = run(Direction::open, key, nonce, associated, sealed.first(plaintext.size()), plaintext.data(),
                     tag.data());
    }
    if (!opened) secure_wipe(plaintext.data(), plaintext.size());
    return opened;
}

}  // namespace orrelin::platform
