// The steganalysis bench's detectors: each flags what it was made to find,
// a standard vault, and is quiet on an untouched tile of a real photo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "steganalysis/detectors.h"
#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hardened_vault.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/picture/picture_file.h"

using namespace orrelin;
using namespace orrelin::steganalysis;

using testing_support::random_bytes;

namespace {

constexpr std::uint32_t TILE = 512;

// The top left tile of a photo of a meadow (Debian's mate-backgrounds), as
// decoded from its JPEG file: low bits none of the detectors takes for data.
RgbaRaster photo_tile() {
    auto file = PictureFile::open(ORRELIN_TEST_PHOTO);
    auto photo = file ? file->decode() : Result<RgbaRaster>(std::move(file).error());
    if (!photo) {
        ADD_FAILURE() << ORRELIN_TEST_PHOTO << ": " << photo.error().message;
        return {};
    }
    RgbaRaster tile(TILE, TILE);
    for (std::uint32_t y = 0; y < TILE; ++y) std::memcpy(tile.row(y), photo->row(y), tile.row_bytes());
    return tile;
}

RgbaRaster copy_of(const RgbaRaster& raster) {
    RgbaRaster copy(raster.width, raster.height);
    std::memcpy(copy.pixels.data(), raster.pixels.data(), raster.pixels.size());
    return copy;
}

// The tile as a standard vault that takes `share` of what its slots carry.
RgbaRaster standard_vault(const RgbaRaster& tile, double share) {
    const auto vault_bytes =
        static_cast<std::uint64_t>(share * static_cast<double>(raster_capacity(tile.width, tile.height)));
    const auto content =
        random_bytes(static_cast<std::size_t>(vault_bytes - frame_bytes_for(VaultKind::STANDARD, 8, 0)), 7);
    const auto sealed = seal_payload(derive_key("tile key"), build_payload("note.txt", content));
    EXPECT_TRUE(sealed.has_value());
    RgbaRaster vault = copy_of(tile);
    embed_bits(vault, build_frame(*sealed));
    return vault;
}

// A raster of `width` x 1 pixels whose first 32 slots hold `length`
// little-endian, in samples of 100 and 101.
RgbaRaster with_length(std::uint32_t width, std::uint32_t length) {
    RgbaRaster raster(width, 1);
    for (std::size_t slot = 0; slot < 3 * std::size_t{width}; ++slot)
        raster.pixels[slot / 3 * 4 + slot % 3] =
            static_cast<std::uint8_t>(100 + (slot < 32 ? (length >> slot) & 1 : 0));
    return raster;
}

class DetectorsOnAPhoto : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clean_ = new RgbaRaster(photo_tile());
        half_ = new RgbaRaster(standard_vault(*clean_, 0.5));
        full_ = new RgbaRaster(standard_vault(*clean_, 1.0));
    }
    static void TearDownTestSuite() {
        delete clean_;
        delete half_;
        delete full_;
    }
    static const RgbaRaster& clean() { return *clean_; }
    static const RgbaRaster& half() { return *half_; }
    static const RgbaRaster& full() { return *full_; }

private:
    static inline RgbaRaster* clean_ = nullptr;
    static inline RgbaRaster* half_ = nullptr;
    static inline RgbaRaster* full_ = nullptr;
};

}  // namespace

TEST(LogUpperGamma, MatchesTheClosedFormsAndATableValue) {
    // For whole a, Q(a, x) = e^-x * sum of x^k / k! for k < a; for a = 1/2 it
    // is erfc(sqrt(x)). Cases on both sides of x = a + 1, where the function
    // changes from the series to the continued fraction, and far in the tail.
    const auto whole_a = [](int a, double x) {
        double term = 1, sum = 0;
        for (int k = 0; k < a; ++k, term *= x / k) sum += term;
        return -x + std::log(sum);
    };
    struct Case {
        double a, x, log_q;
    };
    const Case cases[] = {
        {1, 0.5, -0.5},
        {1, 5000, -5000},  // e^-5000 is far below the smallest double
        {5, 2, whole_a(5, 2)},
        {5, 9.1535, std::log(0.05)},  // chi-square, 10 degrees of freedom: 5 % above 18.307
        {50, 30, whole_a(50, 30)},
        {50, 80, whole_a(50, 80)},
        {0.5, 0.3, std::log(std::erfc(std::sqrt(0.3)))},
        {0.5, 8, std::log(std::erfc(std::sqrt(8.0)))},
        {3, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(log_upper_gamma(c.a, c.x), c.log_q, 1e-4 * std::max(1.0, std::abs(c.log_q)))
            << "a " << c.a << ", x " << c.x;
}

TEST(ChiSquare, PairsEvenedOutAreFlaggedAndUnevenOnesAreNot) {
    // Samples of the even values 100 to 130 only leave every pair as uneven
    // as it can be; the same with random low bits leave them as even as
    // chance does.
    RgbaRaster even(256, 64);
    const auto values = random_bytes(even.pixels.size(), 3);
    const auto bits = random_bytes(even.pixels.size(), 4);
    for (std::size_t i = 0; i < even.pixels.size(); ++i)
        even.pixels[i] = static_cast<std::uint8_t>(100 + (values[i] & 30));
    RgbaRaster random = copy_of(even);
    for (std::size_t i = 0; i < random.pixels.size(); ++i) random.pixels[i] |= static_cast<std::uint8_t>(bits[i] & 1);
    EXPECT_LT(chi_square_whole(even), -1000);
    EXPECT_GT(chi_square_whole(random), std::log(0.5));
    // Only the first slots count: a first row of random low bits is flagged
    // alone, not with the next row.
    RgbaRaster first_row = copy_of(even);
    std::memcpy(first_row.row(0), random.row(0), first_row.row_bytes());
    EXPECT_GT(chi_square_log_p(first_row, 3 * 256), std::log(0.5));
    EXPECT_LT(chi_square_log_p(first_row, 3 * 256 * 2), std::log(0.01));
    EXPECT_LT(chi_square_whole(first_row), -1000);
}

TEST_F(DetectorsOnAPhoto, ChiSquareOnTheFirstSlotsFlagsAVaultAndNotThePhoto) {
    EXPECT_LT(chi_square_first_slots(clean()), std::log(0.01));
    EXPECT_GT(chi_square_first_slots(half()), std::log(0.5));
}

TEST_F(DetectorsOnAPhoto, ChiSquareOverThePictureFlagsAFullVaultAndRisesWithAHalfOne) {
    EXPECT_LT(chi_square_whole(clean()), std::log(0.01));
    EXPECT_GT(chi_square_whole(half()), chi_square_whole(clean()) + 10);
    EXPECT_GT(chi_square_whole(full()), std::log(0.5));
}

TEST_F(DetectorsOnAPhoto, RsAndSamplePairsEstimateTheShareOfReplacedBits) {
    struct Case {
        const char* name;
        double (*estimate)(const RgbaRaster&);
    };
    for (const Case& c : {Case{"RS", rs_estimate}, Case{"sample pairs", spa_estimate}}) {
        EXPECT_NEAR(c.estimate(clean()), 0.0, 0.02) << c.name;
        EXPECT_NEAR(c.estimate(half()), 0.5, 0.15) << c.name;
        EXPECT_NEAR(c.estimate(full()), 1.0, 0.15) << c.name;
    }
}

TEST_F(DetectorsOnAPhoto, TheLengthOfAFrameFitsAndThePhotosLowBitsDoNot) {
    EXPECT_EQ(length_fits(clean()), 0.0);
    EXPECT_EQ(length_fits(half()), 1.0);
    EXPECT_EQ(length_fits(full()), 1.0);
}

// A hardened vault made from a standard vault of half the tile no longer
// looks like one to the detectors of replaced bits and of a length: its
// random bits, one up or down, over the old frame undo most of what the
// replacement did (RS and sample pairs estimate about 0.57 without them).
TEST_F(DetectorsOnAPhoto, AHardenedVaultOverAStandardOneLooksLikeNeither) {
    RgbaRaster vault = copy_of(half());
    const SecureBytes payload = build_payload("note.txt", random_bytes(hardened_capacity(vault) / 20, 9));
    ASSERT_TRUE(write_hardened_vault(vault, payload.span(), "tile key", KeyCost{1, 64 << 10}).ok());
    EXPECT_EQ(length_fits(vault), 0.0);
    EXPECT_LT(rs_estimate(vault), 0.15);
    EXPECT_LT(spa_estimate(vault), 0.15);
}

TEST(LengthFits, FitsWhenTheLengthAndItsFourBytesAreWithinTheCapacity) {
    // 100 pixels carry floor(300 / 8) = 37 bytes: a length of 33 fits exactly.
    struct Case {
        std::uint32_t width, length;
        double fits;
    };
    const Case cases[] = {
        {100, 0, 1.0},          {100, 33, 1.0}, {100, 34, 0.0},
        {100, 0xFFFFFFFF, 0.0}, {11, 0, 1.0},  // 33 slots: the length and 0 bytes more
        {10, 0, 0.0},                          // 30 slots cannot hold a length
    };
    for (const auto& c : cases)
        EXPECT_EQ(length_fits(with_length(c.width, c.length)), c.fits) << c.width << " pixels, length " << c.length;
}
