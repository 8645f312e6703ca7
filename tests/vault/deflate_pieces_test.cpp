// The vault's zlib stream made in pieces: inflated by zlib, it must give the
// data back, whatever blocks libdeflate chose for each piece.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <libdeflate.h>

#include "support/test_support.h"
#include "vault/deflate_pieces.h"

using namespace orrelin;
using namespace testing_support;

namespace {

// A smooth picture's scanlines: slow gradients with a little noise in the low bits.
std::vector<std::uint8_t> smooth_bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    const std::vector<std::uint8_t> noise = random_bytes(size, 11);
    for (std::size_t i = 0; i < size; ++i) {
        const double wave = 100.0 + 80.0 * std::sin(static_cast<double>(i / 4) / 900.0) + static_cast<double>(i % 4) * 10;
        bytes[i] = static_cast<std::uint8_t>(static_cast<unsigned>(wave) ^ (noise[i] & 1u));
    }
    return bytes;
}

// Text: short repeats, which libdeflate codes with the fixed code or small tables.
std::vector<std::uint8_t> text_bytes(std::size_t size) {
    const std::string words = "a vault must travel as a file, never as a photo; ";
    std::vector<std::uint8_t> bytes(size);
    const std::vector<std::uint8_t> noise = random_bytes(size, 5);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = noise[i] < 8 ? noise[i] : static_cast<std::uint8_t>(words[(i * 7 + i / 97) % words.size()]);
    return bytes;
}

std::vector<std::uint8_t> stream_of(const std::vector<std::uint8_t>& data, const Progress& progress = {}) {
    std::vector<std::uint8_t> out(pieces_bound(data.size()));
    const auto size = deflate_in_pieces(data, 9, out, progress);
    if (!size) return {};
    out.resize(*size);
    return out;
}

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    const int status = uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
    if (status != Z_OK) return {};
    out.resize(size);
    return out;
}

struct Data {
    const char* name;
    std::size_t size;
    std::function<std::vector<std::uint8_t>(std::size_t)> make;
};

const Data DATA[] = {
    {"empty", 0, [](std::size_t) { return std::vector<std::uint8_t>{}; }},
    {"one_byte", 1, [](std::size_t size) { return random_bytes(size, 3); }},
    {"noise_one_piece", PIECE_BYTES, [](std::size_t size) { return random_bytes(size, 3); }},
    {"noise_a_byte_past_a_piece", PIECE_BYTES + 1, [](std::size_t size) { return random_bytes(size, 4); }},
    {"noise_pieces", 3 * PIECE_BYTES + 1000, [](std::size_t size) { return random_bytes(size, 5); }},
    {"smooth_pieces", 5 * PIECE_BYTES + 77, smooth_bytes},
    {"text_pieces", 4 * PIECE_BYTES - 5, text_bytes},
};

class DeflatePieces : public testing::TestWithParam<Data> {};

}  // namespace

TEST_P(DeflatePieces, ZlibInflatesTheDataBack) {
    const std::vector<std::uint8_t> data = GetParam().make(GetParam().size);
    const std::vector<std::uint8_t> stream = stream_of(data);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(inflated(stream, data.size()), data);
    // libdeflate reads it too, and checks the adler32 as zlib does.
    std::vector<std::uint8_t> out(data.size());
    std::size_t size = 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    EXPECT_EQ(libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), out.data(), out.size(), &size),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(decompressor);
    EXPECT_EQ(out, data);
    // The same data gives the same bytes, watched or not.
    EXPECT_EQ(stream_of(data, Progress([](RunStep, double) { return true; })), stream);
}

TEST_P(DeflatePieces, TheFinalBlockEndsInTheLastByte) {
    const std::vector<std::uint8_t> data = GetParam().make(std::min(GetParam().size, PIECE_BYTES));
    std::vector<std::uint8_t> raw(libdeflate_deflate_compress_bound(nullptr, data.size()));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    raw.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), raw.data(), raw.size()));
    libdeflate_free_compressor(compressor);
    ASSERT_FALSE(raw.empty());
    const auto block = find_final_block(raw);
    ASSERT_TRUE(block.has_value());
    EXPECT_GT(block->end_bit, (raw.size() - 1) * 8);
    EXPECT_LE(block->end_bit, raw.size() * 8);
    EXPECT_NE(raw[block->header_bit / 8] & (1u << (block->header_bit % 8)), 0u) << "the final block's bit is set";
    // Cut a byte short, the stream does not walk.
    raw.pop_back();
    EXPECT_FALSE(find_final_block(raw).has_value());
}

INSTANTIATE_TEST_SUITE_P(Data, DeflatePieces, testing::ValuesIn(DATA),
                         [](const testing::TestParamInfo<Data>& param) { return std::string(param.param.name); });

TEST(DeflatePiecesStop, EachPieceIsReportedAndAStopEndsTheStream) {
    const std::vector<std::uint8_t> data = smooth_bytes(4 * PIECE_BYTES);
    std::vector<double> reports;
    const auto count = [&](RunStep, double done) {
        reports.push_back(done);
        return true;
    };
    ASSERT_FALSE(stream_of(data, Progress(count)).empty());
    EXPECT_EQ(reports, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    reports.clear();
    const auto stop_at_second = [&](RunStep, double done) {
        reports.push_back(done);
        return reports.size() < 2;
    };
    std::vector<std::uint8_t> out(pieces_bound(data.size()));
    EXPECT_FALSE(deflate_in_pieces(data, 9, out, Progress(stop_at_second)).has_value());
    EXPECT_EQ(reports.size(), 2u) << "no piece is compressed after the stop";
}

TEST(DeflatePiecesStop, PiecesCostLittleAgainstOneStream) {
    const std::vector<std::uint8_t> data = smooth_bytes(6 * PIECE_BYTES);
    std::vector<std::uint8_t> whole(libdeflate_zlib_compress_bound(nullptr, data.size()));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    whole.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), whole.data(), whole.size()));
    libdeflate_free_compressor(compressor);
    const std::size_t pieces = stream_of(data).size();
    EXPECT_LT(static_cast<double>(pieces), static_cast<double>(whole.size()) * 1.01);
}
