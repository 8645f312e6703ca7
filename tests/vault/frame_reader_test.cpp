// Reading the frame row by row gives what decoding the whole picture gives.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/frame_reader.h"
#include "vault/payload.h"
#include "vault/picture/picture_load.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// What the reveal would read by decoding the whole picture.
Result<std::vector<std::uint8_t>> whole_picture_frame(const fs::path& path) {
    auto raster = load_raster(path);
    if (!raster) return std::move(raster).error();
    const auto carried = extract_bits(*raster);
    auto sealed = read_frame(carried);
    if (!sealed) return sealed.error();
    return std::vector<std::uint8_t>(sealed->begin(), sealed->end());
}

void expect_same(const Result<std::vector<std::uint8_t>>& got, const Result<std::vector<std::uint8_t>>& want) {
    ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error() : got.error());
    if (want.ok()) {
        EXPECT_EQ(*got, *want);
    } else {
        EXPECT_EQ(got.error(), want.error());
    }
}

void write_vault(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& frame) {
    RgbaRaster raster = pattern_raster(width, height, width * 31 + height);
    embed_bits(raster, frame);
    write_bytes(path, encode_vault_png(std::move(raster)));
}

}  // namespace

TEST(FrameReader, AgreesWithTheWholePictureOnEveryShape) {
    TempDir dir;
    // Widths around the 8-pixel groups and the 11 pixels a length needs.
    for (std::uint32_t width : {1u, 2u, 3u, 7u, 8u, 9u, 10u, 11u, 13u, 16u, 17u, 40u}) {
        for (std::uint32_t height : {1u, 2u, 5u, 30u}) {
            const std::uint64_t holds = raster_capacity(width, height);
            for (std::uint64_t content : {std::uint64_t{0}, holds / 2, holds}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " frame " + std::to_string(content));
                const fs::path path = dir / "v.png";
                // A frame of `content` bytes after the prefix; past what fits it gives FRAME_PAST_END.
                std::vector<std::uint8_t> frame(4 + content);
                store_le32(frame.data(), static_cast<std::uint32_t>(content));
                for (std::size_t i = 4; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
                write_vault(path, width, height, frame);
                expect_same(read_vault_frame(path), whole_picture_frame(path));
            }
        }
    }
}

TEST(FrameReader, StopsAtTheFrameSoLaterDamageIsNotRead) {
    TempDir dir;
    const fs::path vault = dir / "v.png";
    std::vector<std::uint8_t> frame = build_frame(std::vector<std::uint8_t>(40, 0xAB));
    write_vault(vault, 64, 64, frame);
    auto png = read_bytes(vault);
    // Spoil the last bytes of the image data (and its checksum): the rows at the bottom.
    const std::size_t iend = png.size() - 12;
    for (std::size_t i = iend - 40; i < iend; ++i) png[i] ^= 0x55;
    write_bytes(vault, png);
    EXPECT_FALSE(load_raster(vault).ok());
    const auto sealed = read_vault_frame(vault);
    ASSERT_TRUE(sealed.ok()) << sealed.error().message;
    EXPECT_EQ(*sealed, std::vector<std::uint8_t>(40, 0xAB));
}

TEST(FrameReader, InterlacedAndOtherFormatsAreReadWhole) {
    TempDir dir;
    const std::vector<std::uint8_t> frame = build_frame(std::vector<std::uint8_t>(100, 0x3C));
    write_vault(dir / "v.png", 48, 48, frame);
    ASSERT_EQ(run_command("convert " + (dir / "v.png").string() + " -interlace PNG PNG32:" + (dir / "i.png").string()), 0);
    ASSERT_EQ(run_command("convert " + (dir / "v.png").string() + " " + (dir / "v.ppm").string()), 0);
    ASSERT_EQ(run_command("cp " + (dir / "v.png").string() + " " + (dir / "v.APNG").string()), 0);
    for (const char* name : {"i.png", "v.ppm", "v.APNG"}) {
        SCOPED_TRACE(name);
        const auto sealed = read_vault_frame(dir / name);
        ASSERT_TRUE(sealed.ok()) << sealed.error().message;
        EXPECT_EQ(*sealed, std::vector<std::uint8_t>(100, 0x3C));
    }
    // And its failures are the whole picture's.
    write_text(dir / "v.jpg", "not a picture");
    fs::copy_file(dir / "v.png", dir / "png.jpg");
    for (const char* name : {"v.jpg", "png.jpg", "v.txt", "missing.png"})
        expect_same(read_vault_frame(dir / name), whole_picture_frame(dir / name));
}
