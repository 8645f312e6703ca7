// The carrier layer: which bit of which sample holds data, and capacity.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "vault/bits.h"

using namespace orrelin;

using testing_support::pattern_raster;
using testing_support::random_bytes;

namespace {

std::vector<int> low_bits(const RgbaRaster& r, std::size_t first_samples) {
    std::vector<int> bits;
    for (std::size_t i = 0; i < first_samples; ++i) bits.push_back(r.pixels[i] & 1);
    return bits;
}

}  // namespace

TEST(Bits, ByteA5FillsTheFirstEightSlotsLeastSignificantBitFirst) {
    RgbaRaster raster = pattern_raster(4, 1);
    RgbaRaster before = pattern_raster(4, 1);
    const std::uint8_t data[] = {0xA5};
    embed_bits(raster, data);
    // Samples R G B A R G B A R G B A: slots 0..7 are R0 G0 B0 R1 G1 B1 R2 G2.
    const std::vector<int> got = low_bits(raster, 12);
    const std::vector<std::size_t> slot_samples = {0, 1, 2, 4, 5, 6, 8, 9};
    const std::vector<int> expected = {1, 0, 1, 0, 0, 1, 0, 1};
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(got[slot_samples[k]], expected[k]) << "slot " << k;
    // Blue of pixel 2, every alpha, pixel 3 and the upper seven bits keep their values.
    for (std::size_t i : {3u, 7u, 10u, 11u, 12u, 13u, 14u, 15u}) EXPECT_EQ(raster.pixels[i], before.pixels[i]) << i;
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) EXPECT_EQ(raster.pixels[i] | 1, before.pixels[i] | 1) << i;
}

TEST(Bits, CapacityIsThreeBitsPerPixelInWholeBytes) {
    struct Case {
        std::uint32_t width, height;
        std::uint64_t bytes;
    };
    for (const Case c : {Case{10, 1, 3}, Case{11, 1, 4}, Case{3, 1, 1}, Case{0, 5, 0}, Case{5, 0, 0},
                         Case{1920, 1080, 777600}, Case{336, 1, 126}}) {
        EXPECT_EQ(raster_capacity(c.width, c.height), c.bytes) << c.width << "x" << c.height;
        RgbaRaster raster(c.width, c.height);
        EXPECT_EQ(extract_bits(raster).size(), c.bytes) << c.width << "x" << c.height;
    }
}

TEST(Bits, RoundTripOverEverySizeOfTail) {
    // Widths 1..17 cover every position of the last partial 8-pixel group.
    for (std::uint32_t width = 1; width <= 17; ++width) {
        RgbaRaster raster = pattern_raster(width, 3, width);
        const RgbaRaster original = pattern_raster(width, 3, width);
        const auto data = random_bytes(raster_capacity(width, 3), width);
        embed_bits(raster, data);
        EXPECT_EQ(extract_bits(raster), data) << "width " << width;
        for (std::size_t i = 3; i < raster.pixels.size(); i += 4) ASSERT_EQ(raster.pixels[i], original.pixels[i]);
    }
}

TEST(Bits, EmbedStopsAtTheLastBitAndAtTheLastSlot) {
    // 5 bytes into 64 pixels: slots 40 and on keep their values, even mid-pixel.
    RgbaRaster raster = pattern_raster(8, 8);
    const RgbaRaster original = pattern_raster(8, 8);
    const auto data = random_bytes(5);
    embed_bits(raster, data);
    for (std::uint64_t slot = 40; slot < 3 * 64; ++slot) {
        const std::size_t sample = slot / 3 * 4 + slot % 3;
        ASSERT_EQ(raster.pixels[sample], original.pixels[sample]) << "slot " << slot;
    }
    const auto carried = extract_bits(raster);
    EXPECT_EQ(std::vector<std::uint8_t>(carried.begin(), carried.begin() + 5), data);

    // More data than slots: the raster takes what it holds and no more.
    RgbaRaster tiny = pattern_raster(3, 1);
    const auto too_much = random_bytes(4, 9);
    embed_bits(tiny, too_much);
    EXPECT_EQ(extract_bits(tiny), std::vector<std::uint8_t>{too_much[0]});
    // The ninth slot, which no whole byte reaches, still takes the next bit.
    EXPECT_EQ(tiny.pixels[10] & 1, too_much[1] & 1);
}
