// AES-128 (FIPS 197) on whole 16-byte blocks, each on its own (ECB): a fast
// keyed function, with the processor's AES instructions where it has them.
// The hardened vault's slot order is built on it. OpenSSL 3 on Linux, CNG on
// Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orrelin::platform {

inline constexpr std::size_t AES_BLOCK_BYTES = 16;
inline constexpr std::size_t AES128_KEY_BYTES = 16;

class Aes128Blocks {
public:
    // Nothing when the cipher cannot be set up.
    static std::optional<Aes128Blocks> create(std::span<const std::uint8_t, AES128_KEY_BYTES> key);

    Aes128Blocks(Aes128Blocks&&) noexcept;
    Aes128Blocks& operator=(Aes128Blocks&&) noexcept;
    ~Aes128Blocks();

    // Encrypts `blocks` (a whole number of blocks) in place; false when the
    // cipher fails.
    bool encrypt(std::span<std::uint8_t> blocks) const;

private:
    struct State;
    explicit Aes128Blocks(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orrelin::platform
