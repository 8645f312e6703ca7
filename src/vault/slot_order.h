// A permutation of the slot indices [0, N) under a 16-byte key, computed one
// index at a time in constant memory: a 4-round Feistel network on the
// indices' bits, walked in cycles until it lands below N. The hardened
// vault's header (hardened_vault.h) gives the exact construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orrelin {

inline constexpr std::size_t SLOT_ORDER_KEY_BYTES = 16;

class SlotOrder {
public:
    // N (`count`) must be at least 1.
    SlotOrder(std::span<const std::uint8_t, SLOT_ORDER_KEY_BYTES> key, std::uint64_t count);
    SlotOrder(const SlotOrder&) = delete;
    SlotOrder& operator=(const SlotOrder&) = delete;
    ~SlotOrder();

    // The slot at place `index` (< N) of the order.
    std::uint64_t operator()(std::uint64_t index) const;

private:
    std::uint64_t network(std::uint64_t x) const;
    std::uint64_t round(unsigned r, std::uint64_t half) const;

    std::array<std::uint64_t, 2> key_{};  // SipHash's two key words, wiped when the order goes
    std::uint64_t count_;
    unsigned bits_;
    unsigned low_bits_;
    std::uint64_t low_mask_;
    std::uint64_t high_mask_;
};

// SipHash-2-4 of the 8 little-endian bytes of `message` under the key words
// k0, k1 (the key's bytes 0-7 and 8-15, little-endian).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::uint64_t message);

}  // namespace orrelin
