// The probes against the decoders they are the first part of: for every
// carrier picture of every family, and for cut and flipped copies of each,
// a picture that decodes is probed at its raster's exact size, and a probe
// that fails fails with the decoder's own message. The same holds for the
// decompression bombs, and for files that load_raster refuses before any
// decoder sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/hide.h"
#include "vault/picture/picture_file.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using Bytes = std::vector<std::uint8_t>;

// The size load_raster would give, found the way it starts (the hide's probe
// of its photo): the file opened as a PictureFile and probed.
Result<PictureSize> probe_file(const fs::path& path) {
    auto file = PictureFile::open(path);
    if (!file) return std::move(file).error();
    return file->probe();
}

std::vector<fs::path> carriers() { return ts::files_in(ts::fixtures_dir() / "carriers"); }

// A carrier's path, as the parameter of a test.
struct Carrier {
    fs::path path;
};
void PrintTo(const Carrier& c, std::ostream* out) { *out << c.path.filename().string(); }

std::vector<Carrier> carrier_cases() {
    std::vector<Carrier> cases;
    for (const fs::path& path : carriers()) cases.push_back({path});
    return cases;
}

std::vector<fs::path> bombs() { return ts::files_in(ts::source_dir() / "tests" / "fuzz" / "bombs"); }

std::string describe(const Result<PictureSize>& size) {
    if (!size) return "fails: " + size.error().message;
    return std::to_string(size->width) + " x " + std::to_string(size->height);
}

// The probe agrees with the decoder on `file`: the decoder's raster size when
// it decodes, and the decoder's error when the probe fails.
testing::AssertionResult agree(PictureFormat format, const Bytes& file) {
    const Result<RgbaRaster> decoded = decode_picture(format, file);
    const Result<PictureSize> probed = probe_picture(format, file);
    if (decoded) {
        const PictureSize size{decoded->width, decoded->height};
        if (probed && *probed == size) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "decodes to " << size.width << " x " << size.height << ", probe "
                                           << describe(probed);
    }
    if (probed || probed.error() == decoded.error()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "decoder fails: " << decoded.error() << "; probe " << describe(probed);
}

Bytes cut(const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)); }

std::string test_name(const testing::TestParamInfo<Carrier>& info) {
    return testing_support::param_name(info.param.path.filename().string());
}

class ProbeOfCarrier : public testing::TestWithParam<Carrier> {
protected:
    const fs::path& path() const { return GetParam().path; }
    PictureFormat format() const { return *format_for_path(path()); }
    Bytes bytes() const { return ts::read_bytes(path()); }
};

TEST_P(ProbeOfCarrier, GivesTheDecodedSize) {
    ASSERT_TRUE(format_for_path(path()).has_value());
    const Bytes file = bytes();
    const Result<RgbaRaster> decoded = decode_picture(format(), file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_TRUE(agree(format(), file));
    // And so through the file, as the hide probes its photo.
    const Result<PictureSize> probed = probe_file(path());
    ASSERT_TRUE(probed.ok()) << probed.error().message;
    EXPECT_EQ(*probed, (PictureSize{decoded->width, decoded->height}));
}

TEST_P(ProbeOfCarrier, AgreesWithTheDecoderOnCutCopies) {
    const Bytes file = bytes();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{17}, std::size_t{40},
                                   file.size() / 4, file.size() / 2, file.size() - 1}) {
        if (size > file.size()) continue;
        EXPECT_TRUE(agree(format(), cut(file, size))) << "cut to " << size << " bytes";
    }
}

TEST_P(ProbeOfCarrier, AgreesWithTheDecoderOnFlippedBytes) {
    const Bytes file = bytes();
    // Every byte of the headers' usual place, then a spread over the rest.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < std::min<std::size_t>(file.size(), 48); ++at) places.push_back(at);
    for (std::size_t i = 1; i <= 16; ++i) places.push_back(file.size() * i / 17);
    for (const std::size_t at : places) {
        for (const bool zero : {false, true}) {
            Bytes damaged = file;
            damaged[at] = zero ? std::uint8_t{0} : static_cast<std::uint8_t>(~damaged[at]);
            EXPECT_TRUE(agree(format(), damaged)) << (zero ? "zero" : "flip") << " at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, ProbeOfCarrier, testing::ValuesIn(carrier_cases()), test_name);

TEST(ProbeFamilies, EveryFamilyHasCarriersAndBombs) {
    for (const auto& folder : {carriers(), bombs()}) {
        std::set<PictureFormat> families;
        for (const fs::path& file : folder)
            if (const auto format = format_for_path(file)) families.insert(*format);
        EXPECT_EQ(families.size(), picture_formats().size());
    }
}

// A GIF's canvas is its screen, or, for a screen of 0 x 0, the first frame's
// right and bottom edges; an icon is its largest entry, a PNG one here.
TEST(ProbeFamilies, GivesTheSizeTheRasterGetsNotTheOneTheHeaderSays) {
    Bytes gif = ts::read_bytes(ts::fixtures_dir() / "carriers" / "gif-animated.gif");
    std::fill(gif.begin() + 6, gif.begin() + 10, std::uint8_t{0});
    const Result<PictureSize> screenless = probe_picture(PictureFormat::GIF, gif);
    ASSERT_TRUE(screenless.ok()) << screenless.error().message;
    EXPECT_EQ(*screenless, (PictureSize{48, 36}));
    EXPECT_TRUE(agree(PictureFormat::GIF, gif));

    const Result<PictureSize> icon = probe_file(ts::fixtures_dir() / "carriers" / "ico-png256.ico");
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    EXPECT_EQ(*icon, (PictureSize{256, 256}));
}

TEST(ProbeFamilies, BombsFailAtTheCeilingWithTheDecodersMessage) {
    for (const fs::path& bomb : bombs()) {
        SCOPED_TRACE(bomb.filename().string());
        const Result<PictureSize> probed = probe_file(bomb);
        ASSERT_FALSE(probed.ok()) << describe(probed);
        EXPECT_NE(probed.error().message.find("more than the 512 MiB limit"), std::string::npos)
            << probed.error().message;
        const Result<RgbaRaster> loaded = load_raster(bomb);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(probed.error(), loaded.error());
    }
}

// A TGA's length is known from its header, or from its run-length packets:
// one cut short anywhere in its pixels is refused by the probe with the
// decoder's message, so a hide with a secret too large for the size the
// header claims fails as the photo fails, not on the secret's size.
TEST(ProbeFamilies, ATgaCutShortInItsPixelsFailsInTheProbeAsInTheDecoder) {
    ts::TempDir dir;
    for (const char* name : {"tga-rgb24.tga", "tga-rle24.TGA", "tga-palette-rle.tga"}) {
        const Bytes file = ts::read_bytes(ts::fixtures_dir() / "carriers" / name);
        const Result<PictureSize> whole = probe_picture(PictureFormat::TGA, file);
        ASSERT_TRUE(whole.ok()) << name << ": " << whole.error().message;
        for (const std::size_t size : {file.size() - 1, file.size() / 2}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size) + " bytes");
            const Bytes damaged = cut(file, size);
            const Result<RgbaRaster> decoded = decode_picture(PictureFormat::TGA, damaged);
            ASSERT_FALSE(decoded.ok());
            const Result<PictureSize> probed = probe_picture(PictureFormat::TGA, damaged);
            ASSERT_FALSE(probed.ok()) << describe(probed);
            EXPECT_EQ(probed.error(), decoded.error());

            ts::write_bytes(dir / "photo.tga", damaged);
            ts::write_bytes(dir / "secret.bin", Bytes(raster_capacity(whole->width, whole->height)));
            const Result<> hidden = hide_file(dir / "photo.tga", dir / "secret.bin", "k", dir / "vault.png");
            ASSERT_FALSE(hidden.ok());
            EXPECT_EQ(hidden.error(), decoded.error());
            EXPECT_FALSE(fs::exists(dir / "vault.png"));
        }
    }
}

TEST(ProbeFamilies, FilesRefusedBeforeDecodingFailAsLoadRasterFails) {
    ts::TempDir dir;
    const Bytes png = ts::read_bytes(ts::fixtures_dir() / "carriers" / "png-rgb.png");
    ts::write_bytes(dir / "photo.jpg", png);  // a PNG under a JPEG name
    ts::write_bytes(dir / "photo.txt", png);
    ts::write_bytes(dir / "photo", png);
    fs::create_directory(dir / "folder.png");
    for (const fs::path& path : {dir / "missing.png", dir / "photo.jpg", dir / "photo.txt", dir / "photo",
                                 dir / "folder.png"}) {
        const Result<PictureSize> probed = probe_file(path);
        const Result<RgbaRaster> loaded = load_raster(path);
        ASSERT_FALSE(loaded.ok()) << path;
        ASSERT_FALSE(probed.ok()) << path << ": " << describe(probed);
        EXPECT_EQ(probed.error(), loaded.error()) << path;
    }
}

}  // namespace
