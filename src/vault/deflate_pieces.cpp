#include "vault/deflate_pieces.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/byte_order.h"

namespace orrelin {

namespace {

// The empty stored block that ends every piece but the last, after its
// header bits (000) and the zero bits to the next byte.
constexpr std::uint8_t SYNC_FLUSH_TAIL[4] = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::size_t ZLIB_HEADER_BYTES = 2;
constexpr std::size_t ZLIB_TRAILER_BYTES = 4;
// What a piece's end may add: one byte for the stored block's header and the
// tail.
constexpr std::size_t FLUSH_BYTES = 1 + sizeof SYNC_FLUSH_TAIL;

// ---- The walk over a raw deflate stream (RFC 1951) ----

constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned LITLEN_SYMBOLS = 288;
constexpr unsigned DISTANCE_SYMBOLS = 32;
constexpr unsigned END_OF_BLOCK = 256;

// A table entry: the bits one code takes with its extra bits (the low 6 bits)
// and what the code is. A zero entry is no code.
enum Kind : std::uint16_t { NO_CODE = 0, LITERAL = 1 << 6, LENGTH = 2 << 6, END = 3 << 6, DISTANCE = 1 << 6 };
constexpr std::uint16_t BITS_MASK = 0x3F;
constexpr std::uint16_t KIND_MASK = 0xC0;

unsigned length_extra_bits(unsigned symbol) {  // 257 to 285
    if (symbol < 265 || symbol == 285) return 0;
    return (symbol - 261) / 4;
}

unsigned distance_extra_bits(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// The bits of a stream, least significant first, read 8 bytes at a time
// where the stream has them; past its end it reads zeros, which the walk
// notices as running past the end.
class Bits {
public:
    explicit Bits(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // At least 56 bits in the buffer.
    void refill() {
        if (loaded_ + 8 <= bytes_.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes_.data() + loaded_, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            // The bytes loaded in part are loaded again next time, into the
            // same bits.
            buffer_ |= word << count_;
            loaded_ += (63 - count_) / 8;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = loaded_ < bytes_.size() ? bytes_[loaded_] : 0;
            buffer_ |= byte << count_;
            ++loaded_;
            count_ += 8;
        }
        // More zeros than any code and its extra bits can take: the walk
        // has run off the end.
        overrun_ = loaded_ > bytes_.size() + 8;
    }
    bool overrun() const { return overrun_; }
    std::uint64_t peek() const { return buffer_; }
    unsigned count() const { return count_; }
    void skip(unsigned bits) {
        assert(bits <= count_ && "a code read past the bits in the buffer");
        buffer_ >>= bits;
        count_ -= bits;
    }
    unsigned take(unsigned bits) {
        const auto value = static_cast<unsigned>(buffer_ & ((std::uint64_t{1} << bits) - 1));
        skip(bits);
        return value;
    }
    // Bits read so far.
    std::size_t position() const { return loaded_ * 8 - count_; }
    bool past_end() const { return position() > bytes_.size() * 8; }
    // To the next byte boundary.
    void align() { skip(count_ % 8); }
    // To byte `byte` of the stream.
    void seek(std::size_t byte) {
        buffer_ = 0;
        count_ = 0;
        loaded_ = byte;
        overrun_ = false;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
    std::size_t loaded_ = 0;
    bool overrun_ = false;
};

// A canonical code's lookup table, indexed by the next TABLE_BITS bits of the
// stream (small enough to stay in the processor's first cache): every index
// whose low bits are a code holds that code's entry. The few codes longer
// than TABLE_BITS are found by their length, from the entries of the
// symbols in the code's order.
constexpr unsigned TABLE_BITS = 11;
constexpr std::uint16_t LONG_CODE = 0x100;  // no entry has this value: it would be a code of length 0

struct Table {
    std::array<std::uint16_t, std::size_t{1} << TABLE_BITS> entries{};
    std::array<unsigned, MAX_CODE_BITS + 1> count{};
    std::array<std::uint16_t, LITLEN_SYMBOLS> in_order{};  // the symbols' entries, shortest code first
    std::uint64_t mask = 0;

    std::uint16_t lookup(std::uint64_t stream) const {
        const std::uint16_t e = entries[static_cast<std::size_t>(stream & mask)];
        return e == LONG_CODE ? lookup_long(stream) : e;
    }

    // A code read bit by bit, as canonical codes are assigned.
    std::uint16_t lookup_long(std::uint64_t stream) const {
        unsigned code = 0;
        unsigned first = 0;
        unsigned index = 0;
        for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
            code |= static_cast<unsigned>(stream >> (length - 1)) & 1u;
            if (code - first < count[length]) return in_order[index + code - first];
            index += count[length];
            first = (first + count[length]) << 1;
            code <<= 1;
        }
        return NO_CODE;
    }
};

// Builds `table` from each symbol's code length, `entry(symbol, length)`
// giving its entry. False for lengths that overfill the code.
template <class Entry>
bool build_table(std::span<const std::uint8_t> lengths, Table& table, Entry entry) {
    std::array<unsigned, MAX_CODE_BITS + 1>& count = table.count;
    count.fill(0);
    for (const std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    unsigned longest = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length)
        if (count[length] != 0) longest = length;
    const unsigned bits = std::clamp(longest, 1u, TABLE_BITS);
    const std::size_t size = std::size_t{1} << bits;
    table.mask = size - 1;
    std::fill_n(table.entries.begin(), size, NO_CODE);
    std::array<unsigned, MAX_CODE_BITS + 2> next{};
    std::array<unsigned, MAX_CODE_BITS + 2> place{};  // where each length's symbols start in in_order
    unsigned code = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
        place[length + 1] = place[length] + count[length];
        if (count[length] > (1u << length) - code) return false;  // overfilled
    }
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        const std::uint16_t e = entry(symbol, length);
        table.in_order[place[length]++] = e;
        const unsigned value = next[length]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < length; ++b) reversed |= ((value >> b) & 1u) << (length - 1 - b);
        if (length > bits) {
            table.entries[reversed & table.mask] = LONG_CODE;
            continue;
        }
        for (std::size_t at = reversed; at < size; at += std::size_t{1} << length) table.entries[at] = e;
    }
    return true;
}

std::uint16_t litlen_entry(unsigned symbol, unsigned length) {
    if (symbol < END_OF_BLOCK) return static_cast<std::uint16_t>(LITERAL | length);
    if (symbol == END_OF_BLOCK) return static_cast<std::uint16_t>(END | length);
    if (symbol > 285) return NO_CODE;
    return static_cast<std::uint16_t>(LENGTH | (length + length_extra_bits(symbol)));
}

std::uint16_t distance_entry(unsigned symbol, unsigned length) {
    if (symbol >= 30) return NO_CODE;
    return static_cast<std::uint16_t>(DISTANCE | (length + distance_extra_bits(symbol)));
}

bool build_block_tables(std::span<const std::uint8_t> litlen, std::span<const std::uint8_t> distance, Table& litlens,
                        Table& distances) {
    return build_table(litlen, litlens, litlen_entry) && build_table(distance, distances, distance_entry);
}

// The code tables of a dynamic block, read from its header.
bool read_dynamic_tables(Bits& bits, Table& litlens, Table& distances) {
    static constexpr std::array<std::uint8_t, 19> ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4, 12, 3, 13, 2, 14, 1, 15};
    bits.refill();
    const unsigned litlen_count = bits.take(5) + 257;
    const unsigned distance_count = bits.take(5) + 1;
    const unsigned length_codes = bits.take(4) + 4;
    std::array<std::uint8_t, 19> code_lengths{};
    for (unsigned i = 0; i < length_codes; ++i) {
        bits.refill();
        code_lengths[ORDER[i]] = static_cast<std::uint8_t>(bits.take(3));
    }
    Table lengths_table;
    if (!build_table(code_lengths, lengths_table, [](unsigned symbol, unsigned length) {
            return static_cast<std::uint16_t>((symbol << 8) | length);
        }))
        return false;
    std::array<std::uint8_t, LITLEN_SYMBOLS + DISTANCE_SYMBOLS> lengths{};
    const unsigned total = litlen_count + distance_count;
    for (unsigned i = 0; i < total;) {
        bits.refill();
        const std::uint16_t e = lengths_table.lookup(bits.peek());
        const unsigned length = e & 0xFF;  // code-length codes are at most 7 bits: never LONG_CODE
        if (length == 0) return false;
        bits.skip(length);
        const unsigned symbol = e >> 8;
        unsigned repeat = 1;
        std::uint8_t value = 0;
        if (symbol < 16) {
            value = static_cast<std::uint8_t>(symbol);
        } else if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + bits.take(2);
        } else if (symbol == 17) {
            repeat = 3 + bits.take(3);
        } else {
            repeat = 11 + bits.take(7);
        }
        if (repeat > total - i) return false;
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    if (lengths[END_OF_BLOCK] == 0) return false;
    return build_block_tables(std::span(lengths).first(litlen_count),
                              std::span(lengths).subspan(litlen_count, distance_count), litlens, distances);
}

void fixed_tables(Table& litlens, Table& distances) {
    std::array<std::uint8_t, LITLEN_SYMBOLS> litlen{};
    std::fill(litlen.begin(), litlen.begin() + 144, 8);
    std::fill(litlen.begin() + 144, litlen.begin() + 256, 9);
    std::fill(litlen.begin() + 256, litlen.begin() + 280, 7);
    std::fill(litlen.begin() + 280, litlen.end(), 8);
    std::array<std::uint8_t, DISTANCE_SYMBOLS> distance{};
    distance.fill(5);
    build_block_tables(litlen, distance, litlens, distances);
}

// What the buffer must hold before a literal/length code is read: a length
// code with its extra bits takes at most 20 bits; and before a distance code
// is read: with its extra bits, at most 28.
constexpr unsigned LITLEN_NEED = MAX_CODE_BITS + 5;
constexpr unsigned DISTANCE_NEED = MAX_CODE_BITS + 13;

// Reads the codes of one block up to its end-of-block code. A photo's
// block is mostly literals, so a literal takes one lookup and one test; the
// buffer is refilled only when it may hold less than the next code needs.
bool walk_codes(Bits& bits, const Table& litlens, const Table& distances) {
    bits.refill();
    for (;;) {
        std::uint16_t e = litlens.entries[static_cast<std::size_t>(bits.peek() & litlens.mask)];
        if ((e & KIND_MASK) == LITERAL) {
            bits.skip(e & BITS_MASK);
            if (bits.count() < LITLEN_NEED) {
                bits.refill();
                if (bits.overrun()) return false;
            }
            continue;
        }
        if (e == LONG_CODE) e = litlens.lookup_long(bits.peek());
        if (e == NO_CODE) return false;
        bits.skip(e & BITS_MASK);
        if ((e & KIND_MASK) == END) return true;
        if ((e & KIND_MASK) == LENGTH) {
            if (bits.count() < DISTANCE_NEED) bits.refill();
            const std::uint16_t d = distances.lookup(bits.peek());
            if (d == NO_CODE) return false;
            bits.skip(d & BITS_MASK);
        }
        if (bits.count() < LITLEN_NEED) bits.refill();
        if (bits.overrun()) return false;
    }
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> stream) {
    // The tables are large; one pair serves every block.
    const auto litlens = std::make_unique<Table>();
    const auto distances = std::make_unique<Table>();
    Bits bits(stream);
    for (;;) {
        bits.refill();
        const std::size_t header = bits.position();
        const bool final = bits.take(1) != 0;
        const unsigned type = bits.take(2);
        if (type == 0) {
            bits.align();
            bits.refill();
            const unsigned length = bits.take(16);
            if (bits.take(16) != (~length & 0xFFFFu)) return std::nullopt;
            const std::size_t next = bits.position() / 8 + length;
            if (next > stream.size()) return std::nullopt;
            bits.seek(next);
        } else if (type == 1) {
            fixed_tables(*litlens, *distances);
            if (!walk_codes(bits, *litlens, *distances)) return std::nullopt;
        } else if (type == 2) {
            if (!read_dynamic_tables(bits, *litlens, *distances)) return std::nullopt;
            if (!walk_codes(bits, *litlens, *distances)) return std::nullopt;
        } else {
            return std::nullopt;  // the reserved type
        }
        if (bits.past_end()) return std::nullopt;
        if (final) return FinalBlock{header, bits.position()};
    }
}

std::size_t pieces_bound(std::size_t size) {
    const std::size_t pieces = std::max<std::size_t>(1, (size + PIECE_BYTES - 1) / PIECE_BYTES);
    // libdeflate's bound for a piece does not depend on the compressor.
    const std::size_t piece = libdeflate_deflate_compress_bound(nullptr, std::min(size, PIECE_BYTES));
    return ZLIB_HEADER_BYTES + pieces * (piece + FLUSH_BYTES) + ZLIB_TRAILER_BYTES;
}

std::optional<std::size_t> deflate_in_pieces(std::span<const std::uint8_t> data, int level, std::span<std::uint8_t> out,
                                             const Progress& progress) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    // CMF: deflate with a 32 KiB window; FLG: the level's class (3, the
    // slowest) and the check bits that make CMF * 256 + FLG a multiple of 31.
    out[0] = 0x78;
    out[1] = 0xDA;
    std::size_t size = ZLIB_HEADER_BYTES;
    std::uint32_t adler = 1;
    std::size_t start = 0;
    do {
        const std::size_t length = std::min(PIECE_BYTES, data.size() - start);
        const std::span<const std::uint8_t> piece = data.subspan(start, length);
        const std::span<std::uint8_t> room = out.subspan(size, out.size() - size - ZLIB_TRAILER_BYTES);
        const std::size_t written =
            libdeflate_deflate_compress(compressor.get(), piece.data(), piece.size(), room.data(), room.size());
        if (written == 0) throw std::bad_alloc();  // only when the bound did not hold, which it always does
        adler = libdeflate_adler32(adler, piece.data(), piece.size());
        start += length;
        if (start < data.size()) {
            const auto block = find_final_block(room.first(written));
            // libdeflate's own output always walks; should it not, the
            // stream could not be joined.
            if (!block) throw std::logic_error("a compressed piece is not a deflate stream");
            room[block->header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (block->header_bit % 8)));
            // The stored block's 3 header bits fit in the last byte's zero
            // padding, or take one byte more.
            std::size_t end = written;
            if (written * 8 - block->end_bit < 3) room[end++] = 0;
            std::memcpy(room.data() + end, SYNC_FLUSH_TAIL, sizeof SYNC_FLUSH_TAIL);
            size += end + sizeof SYNC_FLUSH_TAIL;
        } else {
            size += written;
        }
        if (!progress.advance(start, data.size())) return std::nullopt;
    } while (start < data.size());
    store_be32(out.data() + size, adler);
    return size + ZLIB_TRAILER_BYTES;
}

}  // namespace orrelin
