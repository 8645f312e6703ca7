#include "vault/hardened_vault.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/aes_gcm.h"
#include "platform/random.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/slot_order.h"

namespace orrelin {

namespace {

constexpr std::size_t SALT_BITS = SALT_BYTES * 8;
constexpr std::size_t LENGTH_BYTES = 4;
constexpr std::size_t SEALED_LENGTH_BYTES = LENGTH_BYTES + TAG_BYTES;
constexpr std::size_t STRETCHED_BYTES = KEY_BYTES + SLOT_ORDER_KEY_BYTES;

constexpr std::array<std::uint8_t, SLOT_ORDER_KEY_BYTES> SALT_ORDER_KEY = {'k', 'e', 'y', 'l', 'e', 's', 's', ' ',
                                                                           's', 'a', 'l', 't', ' ', 'm', 'a', 'p'};

using Nonce = std::array<std::uint8_t, platform::GCM_NONCE_BYTES>;
constexpr Nonce LENGTH_NONCE = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr Nonce PAYLOAD_NONCE = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// The salt's slots, in the order of its bits, and sorted to be looked up.
class SaltSlots {
public:
    static std::optional<SaltSlots> of(std::uint64_t count) {
        const auto order = SlotOrder::create(SALT_ORDER_KEY, count);
        SaltSlots slots;
        for (std::size_t b = 0; b < SALT_BITS; ++b) slots.in_order[b] = b;
        if (!order || !order->map(slots.in_order)) return std::nullopt;
        slots.sorted_ = slots.in_order;
        std::sort(slots.sorted_.begin(), slots.sorted_.end());
        for (const std::uint64_t slot : slots.in_order)
            slots.filter_[slot % FILTER_BITS / 64] |= std::uint64_t{1} << (slot % 64);
        return slots;
    }

    // Most slots are told apart by the filter, a set of 1024 bits of which
    // the salt's slots set at most 128; the rest by a binary search.
    bool contains(std::uint64_t slot) const {
        if (((filter_[slot % FILTER_BITS / 64] >> (slot % 64)) & 1) == 0) return false;
        return std::binary_search(sorted_.begin(), sorted_.end(), slot);
    }

    std::array<std::uint64_t, SALT_BITS> in_order{};

private:
    static constexpr std::uint64_t FILTER_BITS = 1024;
    SaltSlots() = default;
    std::array<std::uint64_t, SALT_BITS> sorted_{};
    std::array<std::uint64_t, FILTER_BITS / 64> filter_{};
};

// The data's slots, one batch after another: the position key's order
// without the salt's slots.
class DataSlots {
public:
    static std::optional<DataSlots> of(std::span<const std::uint8_t> position_key, std::uint64_t count,
                                       const SaltSlots& salt) {
        auto order = SlotOrder::create(position_key.first<SLOT_ORDER_KEY_BYTES>(), count);
        if (!order) return std::nullopt;
        return DataSlots(std::move(*order), count, salt);
    }

    // The next `n` data slots, in `out`. False when the cipher fails, or
    // when the picture has fewer slots left (the callers check the fit).
    bool take(std::size_t n, std::vector<std::uint64_t>& out) {
        out.clear();
        while (out.size() < n) {
            const std::uint64_t need = n - out.size();
            if (count_ - place_ < need) return false;
            batch_.resize(static_cast<std::size_t>(need));
            for (std::uint64_t& place : batch_) place = place_++;
            if (!order_.map(batch_)) return false;
            for (const std::uint64_t slot : batch_) {
                if (!salt_->contains(slot)) out.push_back(slot);
            }
        }
        return true;
    }

private:
    DataSlots(SlotOrder order, std::uint64_t count, const SaltSlots& salt)
        : order_(std::move(order)), count_(count), salt_(&salt) {}

    SlotOrder order_;
    std::uint64_t count_;
    const SaltSlots* salt_;
    std::uint64_t place_ = 0;
    std::vector<std::uint64_t> batch_;
};

// Bits go in batches: the slots of a batch are found together (the order
// runs its cipher on many blocks at once), and each sample is fetched from
// memory a few slots ahead of its use, as the slots lie anywhere in the
// picture.
constexpr std::size_t BATCH_BITS = 4096;
constexpr std::size_t FETCH_AHEAD = 16;

bool bit_of(std::span<const std::uint8_t> bytes, std::uint64_t b) { return ((bytes[b / 8] >> (b % 8)) & 1) != 0; }

// Where each carrying slot's sample lies in a raster. A picture with no
// transparent pixel (every photo) needs no table: slot s is sample s % 3 of
// pixel s / 3. One with transparent pixels keeps the number of slots before
// each block of 64 pixels: 1 word for 256 bytes of pixels.
class CarryingSamples {
public:
    explicit CarryingSamples(const RgbaRaster& raster) {
        const std::uint8_t* px = raster.pixels.data();
        const std::uint64_t pixels = std::uint64_t{raster.width} * raster.height;
        std::uint64_t carrying = 0;
        for (std::uint64_t p = 0; p < pixels; ++p) carrying += px[4 * p + 3] != 0;
        count_ = 3 * carrying;
        if (carrying == pixels) return;
        first_slot_.reserve(static_cast<std::size_t>(pixels / BLOCK_PIXELS + 1));
        std::uint64_t slots = 0;
        for (std::uint64_t p = 0; p < pixels; ++p) {
            if (p % BLOCK_PIXELS == 0) first_slot_.push_back(slots);
            slots += px[4 * p + 3] != 0 ? 3 : 0;
        }
        alpha_ = px + 3;
    }

    std::uint64_t count() const { return count_; }

    // The byte offset of slot s's sample in the raster's pixels.
    std::size_t offset(std::uint64_t slot) const {
        if (first_slot_.empty()) return static_cast<std::size_t>(slot / 3 * 4 + slot % 3);
        const auto block = static_cast<std::size_t>(std::upper_bound(first_slot_.begin(), first_slot_.end(), slot) -
                                                    first_slot_.begin() - 1);
        std::uint64_t rank = (slot - first_slot_[block]) / 3;
        std::uint64_t p = std::uint64_t{block} * BLOCK_PIXELS;
        for (;; ++p) {
            if (alpha_[4 * p] != 0 && rank-- == 0) break;
        }
        return static_cast<std::size_t>(4 * p + slot % 3);
    }

private:
    static constexpr std::uint64_t BLOCK_PIXELS = 64;
    std::uint64_t count_ = 0;
    std::vector<std::uint64_t> first_slot_;
    const std::uint8_t* alpha_ = nullptr;
};

// Gives a sample the low bit `bit`: unchanged when it holds it already,
// otherwise one up or one down as `up` says, never past 0 or 255.
void write_slot(std::uint8_t& sample, bool bit, bool up) {
    if (((sample & 1) != 0) == bit) return;
    if (sample == 255) up = false;
    if (sample == 0) up = true;
    sample = static_cast<std::uint8_t>(up ? sample + 1 : sample - 1);
}

// ---- A standard frame under the hardened one ----
//
// A photo may itself be a standard vault (frame.h, bits.h): a length in
// slots 0 to 31 of every pixel's red, green and blue, then the sealed bytes.
// Left as it is, it would still open under its key, before the hardened
// vault is tried, and still look like a standard vault. Its slots get random
// bits, written as the hardened frame's are, except where the hardened frame
// has put its own; a pixel of alpha 0 is among them, as the standard vault
// wrote there too.

// The standard slot of a sample at `offset` in a raster's pixels, and back.
std::uint64_t standard_slot_of(std::size_t offset) { return std::uint64_t{offset / 4} * 3 + offset % 4; }
std::size_t standard_offset_of(std::uint64_t slot) { return static_cast<std::size_t>(slot / 3 * 4 + slot % 3); }

// The standard slots, from 0, that a standard frame in `raster` takes: none
// when its length could be no vault's under any key (shorter than a name's
// length byte and a tag, or running past the picture's end).
std::uint64_t standard_frame_slots(const RgbaRaster& raster) {
    const std::uint64_t holds = raster_capacity(raster.width, raster.height);
    if (holds < FRAME_PREFIX_BYTES) return 0;
    std::array<std::uint8_t, FRAME_PREFIX_BYTES> prefix{};
    // 11 pixels carry the 32 slots of the length.
    extract_bits_from_pixels({raster.pixels.data(), 4 * 11}, prefix.data());
    const std::uint64_t length = load_le32(prefix.data());
    if (length < 1 + TAG_BYTES || FRAME_PREFIX_BYTES + length > holds) return 0;
    return 8 * (FRAME_PREFIX_BYTES + length);
}

// The standard slots below a bound that the hardened frame writes.
class StandardSlotsTaken {
public:
    explicit StandardSlotsTaken(std::uint64_t bound)
        : bound_(bound), words_(static_cast<std::size_t>((bound + 63) / 64)) {}
    void take(std::size_t offset) {
        const std::uint64_t slot = standard_slot_of(offset);
        if (slot < bound_) words_[static_cast<std::size_t>(slot / 64)] |= std::uint64_t{1} << (slot % 64);
    }
    bool taken(std::uint64_t slot) const {
        return ((words_[static_cast<std::size_t>(slot / 64)] >> (slot % 64)) & 1) != 0;
    }
    std::uint64_t bound() const { return bound_; }

private:
    std::uint64_t bound_;
    std::vector<std::uint64_t> words_;
};

// `count` bytes read from the data slots that come next; nothing when the
// cipher fails or the slots run out.
std::optional<std::vector<std::uint8_t>> read_data(const SlotBits& slots, DataSlots& data, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::vector<std::uint64_t> batch;
    const std::uint64_t bits = std::uint64_t{count} * 8;
    for (std::uint64_t j = 0; j < bits; j += BATCH_BITS) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BITS, bits - j));
        if (!data.take(n, batch)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + FETCH_AHEAD < n) slots.prefetch(batch[i + FETCH_AHEAD]);
            const std::uint64_t b = j + i;
            bytes[b / 8] = static_cast<std::uint8_t>(bytes[b / 8] | slots.bit(batch[i]) << (b % 8));
        }
    }
    return bytes;
}

}  // namespace

std::uint64_t hardened_frame_bytes(std::uint64_t name_bytes, std::uint64_t content_bytes) {
    return HARDENED_OVERHEAD_BYTES + name_bytes + content_bytes;
}

std::uint64_t hardened_capacity(const RgbaRaster& raster) { return CarryingSamples(raster).count() / 8; }

// Three bits a pixel go into the word being filled; the word is stored once
// full, and the last, partial one is taken up again by the next row.
void SlotBits::take_row(std::span<const std::uint8_t> rgba) {
    auto fill = static_cast<unsigned>(count_ % 64);
    std::uint64_t word = 0;
    if (fill != 0) {
        word = words_.back();
        words_.pop_back();
    }
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) continue;
        const std::uint64_t bits = (rgba[i] & 1u) | (rgba[i + 1] & 1u) << 1 | (rgba[i + 2] & 1u) << 2;
        word |= bits << fill;
        fill += 3;
        count_ += 3;
        if (fill >= 64) {
            words_.push_back(word);
            fill -= 64;
            word = bits >> (3 - fill);  // the bits that did not fit, none when fill is 0
        }
    }
    if (fill != 0) words_.push_back(word);
}

SlotBits::SlotBits(std::uint64_t most_slots) { words_.reserve(static_cast<std::size_t>((most_slots + 63) / 64)); }

SlotBits slot_bits_of(const RgbaRaster& raster) {
    SlotBits bits(3 * std::uint64_t{raster.width} * raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y) bits.take_row({raster.row(y), raster.row_bytes()});
    return bits;
}

Result<HardenedFrame> seal_hardened_frame(std::span<const std::uint8_t> payload, std::string_view key_text,
                                          const KeyCost& cost) {
    if (payload.size() > 0xFFFFFFFFu - TAG_BYTES) return fail(ErrorCode::ENCRYPTION_FAILED);
    HardenedFrame frame;
    if (auto random = platform::fill_random(frame.salt); !random) return std::move(random).error();
    auto keys = stretch_key(key_text, frame.salt, cost, STRETCHED_BYTES);
    if (!keys) return std::move(keys).error();

    const platform::Aes256Key key(keys->data(), KEY_BYTES);  // the stretched bytes' first part
    const auto sealed = seal_payload(key, PAYLOAD_NONCE, payload);
    std::array<std::uint8_t, LENGTH_BYTES> length{};
    if (sealed) store_le32(length.data(), static_cast<std::uint32_t>(sealed->size()));
    const auto sealed_length = seal_payload(key, LENGTH_NONCE, length);
    if (!sealed || !sealed_length) return fail(ErrorCode::ENCRYPTION_FAILED);

    frame.data.reserve(sealed_length->size() + sealed->size());
    frame.data.insert(frame.data.end(), sealed_length->begin(), sealed_length->end());
    frame.data.insert(frame.data.end(), sealed->begin(), sealed->end());
    frame.directions.resize(frame.size());
    if (auto random = platform::fill_random(frame.directions); !random) return std::move(random).error();
    frame.position_key = SecureBytes(SLOT_ORDER_KEY_BYTES);
    std::copy_n(keys->data() + KEY_BYTES, SLOT_ORDER_KEY_BYTES, frame.position_key.data());
    return frame;
}

Result<> embed_hardened_frame(RgbaRaster& raster, const HardenedFrame& frame, const Progress& progress) {
    const CarryingSamples samples(raster);
    const std::uint64_t holds = samples.count() / 8;
    if (frame.size() > holds) return fail(ErrorCode::SECRET_TOO_LARGE, frame.size(), holds);

    // The photo's own standard frame, read before any bit is written.
    StandardSlotsTaken taken(standard_frame_slots(raster));
    std::uint8_t* px = raster.pixels.data();
    const auto salt = SaltSlots::of(samples.count());
    if (!salt) return fail(ErrorCode::ENCRYPTION_FAILED);
    for (std::size_t b = 0; b < SALT_BITS; ++b) {
        const std::size_t offset = samples.offset(salt->in_order[b]);
        taken.take(offset);
        write_slot(px[offset], bit_of(frame.salt, b), bit_of(frame.directions, b));
    }
    auto data = DataSlots::of(frame.position_key, samples.count(), *salt);
    if (!data) return fail(ErrorCode::ENCRYPTION_FAILED);
    std::vector<std::uint64_t> batch;
    std::vector<std::size_t> offsets(BATCH_BITS);
    const std::uint64_t bits = std::uint64_t{frame.data.size()} * 8;
    const std::uint64_t all_bits = bits + taken.bound();
    for (std::uint64_t j = 0; j < bits; j += BATCH_BITS) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BITS, bits - j));
        if (!data->take(n, batch)) return fail(ErrorCode::ENCRYPTION_FAILED);
        for (std::size_t i = 0; i < n; ++i) {
            offsets[i] = samples.offset(batch[i]);
            taken.take(offsets[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (i + FETCH_AHEAD < n) __builtin_prefetch(px + offsets[i + FETCH_AHEAD], 1);
            write_slot(px[offsets[i]], bit_of(frame.data, j + i), bit_of(frame.directions, SALT_BITS + j + i));
        }
        if (!progress.advance(j + n, all_bits)) return run_stopped();
    }

    // A random bit and a random direction for each slot of the standard
    // frame that the hardened frame left alone, a batch at a time.
    std::array<std::uint8_t, BATCH_BITS / 4> random{};
    for (std::uint64_t s = 0; s < taken.bound(); s += BATCH_BITS) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BITS, taken.bound() - s));
        if (auto filled = platform::fill_random(std::span(random).first((n + 3) / 4)); !filled) return filled;
        for (std::size_t i = 0; i < n; ++i) {
            if (taken.taken(s + i)) continue;
            write_slot(px[standard_offset_of(s + i)], bit_of(random, 2 * i), bit_of(random, 2 * i + 1));
        }
        if (!progress.advance(bits + s + n, all_bits)) return run_stopped();
    }
    return Done{};
}

Result<> write_hardened_vault(RgbaRaster& raster, std::span<const std::uint8_t> payload, std::string_view key_text,
                              const KeyCost& cost) {
    auto frame = seal_hardened_frame(payload, key_text, cost);
    if (!frame) return std::move(frame).error();
    return embed_hardened_frame(raster, *frame);
}

Result<SecureBytes> read_hardened_vault(const SlotBits& slots, std::string_view key_text, const KeyCost& cost,
                                        const Progress& progress) {
    const std::uint64_t holds = slots.count() / 8;
    if (holds < HARDENED_OVERHEAD_BYTES) return fail(ErrorCode::WRONG_KEY);

    const auto salt_slots = SaltSlots::of(slots.count());
    if (!salt_slots) return fail(ErrorCode::WRONG_KEY);
    Salt salt{};
    for (std::size_t b = 0; b < SALT_BITS; ++b) {
        salt[b / 8] = static_cast<std::uint8_t>(salt[b / 8] | slots.bit(salt_slots->in_order[b]) << (b % 8));
    }
    if (!progress.begin(RunStep::DERIVING_KEY)) return run_stopped();
    auto keys = stretch_key(key_text, salt, cost, STRETCHED_BYTES);
    if (!keys) return std::move(keys).error();
    if (!progress.advance(1, 1)) return run_stopped();

    auto data = DataSlots::of({keys->data() + KEY_BYTES, SLOT_ORDER_KEY_BYTES}, slots.count(), *salt_slots);
    if (!data) return fail(ErrorCode::WRONG_KEY);
    const auto sealed_length = read_data(slots, *data, SEALED_LENGTH_BYTES);
    const platform::Aes256Key key(keys->data(), KEY_BYTES);  // the stretched bytes' first part
    const auto length = sealed_length ? open_payload(key, LENGTH_NONCE, *sealed_length) : std::nullopt;
    if (!length) return fail(ErrorCode::WRONG_KEY);
    const std::uint64_t sealed_bytes = load_le32(length->data());
    if (SALT_BYTES + SEALED_LENGTH_BYTES + sealed_bytes > holds) return fail(ErrorCode::WRONG_KEY);
    const auto sealed = read_data(slots, *data, static_cast<std::size_t>(sealed_bytes));
    auto payload = sealed ? open_payload(key, PAYLOAD_NONCE, *sealed) : std::nullopt;
    if (!payload) return fail(ErrorCode::WRONG_KEY);
    return std::move(*payload);
}

}  // namespace orrelin
