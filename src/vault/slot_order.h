// A permutation of the slot indices [0, N) under a 16-byte key, computed in
// constant memory, in batches: a 4-round Feistel network on the indices'
// bits whose round function is AES-128, walked in cycles until it lands
// below N. The hardened vault's header (hardened_vault.h) gives the exact
// construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/aes_blocks.h"

namespace orrelin {

inline constexpr std::size_t SLOT_ORDER_KEY_BYTES = platform::AES128_KEY_BYTES;

class SlotOrder {
public:
    // N (`count`) must be at least 1. Nothing when the cipher cannot be set up.
    static std::optional<SlotOrder> create(std::span<const std::uint8_t, SLOT_ORDER_KEY_BYTES> key,
                                           std::uint64_t count);

    // Replaces every place (each below N) in `places` by the slot at that
    // place of the order. False when the cipher fails.
    bool map(std::span<std::uint64_t> places) const;

private:
    SlotOrder(platform::Aes128Blocks cipher, std::uint64_t count);
    bool network(std::span<std::uint64_t> xs) const;

    platform::Aes128Blocks cipher_;
    std::uint64_t count_;
    unsigned bits_;
    unsigned low_bits_;
    std::uint64_t low_mask_;
    std::uint64_t high_mask_;
    // One block of the round function: the first 8 bytes as a word (both
    // systems the program runs on are little-endian), then 8 more.
    struct Block {
        std::uint64_t low;
        std::uint64_t high;
    };
    mutable std::vector<Block> blocks_;         // reused from batch to batch
    mutable std::vector<std::size_t> walking_;  // the places still at or above N
};

}  // namespace orrelin
