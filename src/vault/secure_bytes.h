// Bytes that must not outlive their use in memory: the cipher key and every
// plaintext. They are wiped with the crypto library's cleanse call when
// released, on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/secure_wipe.h"

namespace orrelin {

class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size) : bytes_(size) {}
    // Takes the bytes over without copying them.
    explicit SecureBytes(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {}
    SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecureBytes& operator=(SecureBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes() { wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::span<std::uint8_t> span() { return bytes_; }
    std::span<const std::uint8_t> span() const { return bytes_; }
    // Implicit on purpose: given wherever bytes are read.
    operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT(google-explicit-constructor)

private:
    void wipe() {
        if (!bytes_.empty()) platform::secure_wipe(bytes_.data(), bytes_.size());
    }
    // Never grown after construction, so no copy is left behind by a reallocation.
    std::vector<std::uint8_t> bytes_;
};

}  // namespace orrelin
