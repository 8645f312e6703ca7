#include "vault/slot_order.h"

#include <algorithm>
#include <bit>

namespace orrelin {

namespace {

constexpr unsigned ROUNDS = 4;

static_assert(std::endian::native == std::endian::little, "a block's first 8 bytes are its first word");

}  // namespace

std::optional<SlotOrder> SlotOrder::create(std::span<const std::uint8_t, SLOT_ORDER_KEY_BYTES> key,
                                           std::uint64_t count) {
    auto cipher = platform::Aes128Blocks::create(key);
    if (!cipher) return std::nullopt;
    return SlotOrder(std::move(*cipher), count);
}

SlotOrder::SlotOrder(platform::Aes128Blocks cipher, std::uint64_t count) : cipher_(std::move(cipher)), count_(count) {
    // B = max(2, the bit width of N - 1): 2^B >= N, and below 2N once N > 2,
    // so a walk takes fewer than two steps on average.
    bits_ = std::max(2u, static_cast<unsigned>(std::bit_width(count - 1)));
    const unsigned high_bits = bits_ / 2;
    low_bits_ = bits_ - high_bits;
    low_mask_ = (std::uint64_t{1} << low_bits_) - 1;
    high_mask_ = (std::uint64_t{1} << high_bits) - 1;
}

bool SlotOrder::network(std::span<std::uint64_t> xs) const {
    static_assert(sizeof(Block) == platform::AES_BLOCK_BYTES);
    blocks_.resize(xs.size());
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(blocks_.data()), xs.size() * sizeof(Block));
    for (unsigned r = 0; r < ROUNDS; r += 2) {
        // Even rounds change the high half from the low one, odd rounds the
        // low half from the high one.
        const std::uint64_t tweak = std::uint64_t{r} << 40 | std::uint64_t{bits_} << 48;
        for (std::size_t i = 0; i < xs.size(); ++i) blocks_[i] = {(xs[i] & low_mask_) + tweak, 0};
        if (!cipher_.encrypt(bytes)) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] ^= (blocks_[i].low & high_mask_) << low_bits_;

        const std::uint64_t next_tweak = tweak + (std::uint64_t{1} << 40);
        for (std::size_t i = 0; i < xs.size(); ++i) blocks_[i] = {(xs[i] >> low_bits_) + next_tweak, 0};
        if (!cipher_.encrypt(bytes)) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] ^= blocks_[i].low & low_mask_;
    }
    return true;
}

bool SlotOrder::map(std::span<std::uint64_t> places) const {
    if (!network(places)) return false;
    // The network permutes [0, 2^B); following it from a place below N until
    // it is below N again permutes [0, N).
    std::vector<std::uint64_t> walk;
    walking_.clear();
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] >= count_) walking_.push_back(i);
    }
    while (!walking_.empty()) {
        walk.resize(walking_.size());
        for (std::size_t k = 0; k < walking_.size(); ++k) walk[k] = places[walking_[k]];
        if (!network(walk)) return false;
        std::size_t still = 0;
        for (std::size_t k = 0; k < walking_.size(); ++k) {
            places[walking_[k]] = walk[k];
            if (walk[k] >= count_) walking_[still++] = walking_[k];
        }
        walking_.resize(still);
    }
    return true;
}

}  // namespace orrelin
