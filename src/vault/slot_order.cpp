#include "vault/slot_order.h"

#include <algorithm>
#include <bit>

#include "platform/secure_wipe.h"

namespace orrelin {

namespace {

constexpr unsigned ROUNDS = 4;

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // One 8-byte block, with SipHash-2-4's two compression rounds.
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::uint64_t message) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    s.compress(message);
    // The last block: no bytes left, the message's length (8) in its top byte.
    s.compress(std::uint64_t{8} << 56);
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SlotOrder::SlotOrder(std::span<const std::uint8_t, SLOT_ORDER_KEY_BYTES> key, std::uint64_t count)
    : key_{load_le64(key.data()), load_le64(key.data() + 8)}, count_(count) {
    // B = max(2, the bit width of N - 1): 2^B >= N, and below 2N once N > 2,
    // so a walk takes fewer than two steps on average.
    bits_ = std::max(2u, static_cast<unsigned>(std::bit_width(count - 1)));
    const unsigned high_bits = bits_ / 2;
    low_bits_ = bits_ - high_bits;
    low_mask_ = (std::uint64_t{1} << low_bits_) - 1;
    high_mask_ = (std::uint64_t{1} << high_bits) - 1;
}

SlotOrder::~SlotOrder() { platform::secure_wipe(key_.data(), sizeof key_); }

std::uint64_t SlotOrder::round(unsigned r, std::uint64_t half) const {
    return siphash24(key_[0], key_[1], half + (std::uint64_t{r} << 40) + (std::uint64_t{bits_} << 48));
}

std::uint64_t SlotOrder::network(std::uint64_t x) const {
    std::uint64_t high = x >> low_bits_;
    std::uint64_t low = x & low_mask_;
    for (unsigned r = 0; r < ROUNDS; r += 2) {
        high ^= round(r, low) & high_mask_;
        low ^= round(r + 1, high) & low_mask_;
    }
    return high << low_bits_ | low;
}

std::uint64_t SlotOrder::operator()(std::uint64_t index) const {
    // The network permutes [0, 2^B); following it from an index below N
    // until it is below N again permutes [0, N).
    std::uint64_t x = network(index);
    while (x >= count_) x = network(x);
    return x;
}

}  // namespace orrelin
