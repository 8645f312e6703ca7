// Tests of the PNG, JPEG, GIF, WebP, TIFF and OpenEXR decoders.
//
// Every carrier picture of these families is decoded and compared with
// another decoder's reading of the same file: ImageMagick's for all but
// OpenEXR, whose writer leaves the expected pixels beside the carriers.
// Patched copies of the carriers check the decode ceiling and the GIF canvas,
// crafted streams the JPEG scan limit, and cut or flipped copies the handling
// of damage.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/test_support.h"
#include "vault/picture/decode/decoders.h"

using namespace orrelin;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using namespace test_bytes;
using Decoder = Result<RgbaRaster> (*)(FileBytes);

fs::path carrier(std::string_view name) { return ts::fixtures_dir() / "carriers" / name; }

Bytes pixels_of(const RgbaRaster& raster) {
    return Bytes(raster.pixels.data(), raster.pixels.data() + raster.pixels.size());
}

// How the expected pixels are had.
enum class Reference {
    MAGICK,          // ImageMagick's reading of the first picture in the file
    MAGICK_16,       // the same, to 16 bits a sample, rounded to 8 here: v * 255 / 65535
    MAGICK_CANVAS,   // the same, laid on a transparent canvas of the screen's size
    MAGICK_AS_PNG,   // ImageMagick's reading as a plain PNG (the APNG's default image)
    MAGICK_UPRIGHT,  // ImageMagick's reading, turned upright by the EXIF orientation
    EXR_WRITER,      // left by write_exr_fixtures in exr-reference/
};

Bytes reference_pixels(const fs::path& file, Reference kind) {
    if (kind == Reference::EXR_WRITER)
        return ts::read_bytes(ts::fixtures_dir() / "exr-reference" / (file.stem().string() + ".rgba"));
    ts::TempDir dir;
    const fs::path out = dir / "reference.rgba";
    const std::string prefix = kind == Reference::MAGICK_AS_PNG ? "png:" : "";
    const std::string canvas = kind == Reference::MAGICK_CANVAS    ? " -background none -flatten"
                               : kind == Reference::MAGICK_UPRIGHT ? " -auto-orient"
                                                                   : "";
    // ImageMagick's own 16-to-8 conversion drops the fraction; ours rounds.
    const std::string depth = kind == Reference::MAGICK_16 ? " -depth 16 -endian LSB" : " -depth 8";
    const std::string command =
        "convert '" + prefix + file.string() + "[0]'" + canvas + depth + " 'rgba:" + out.string() + "' 2>/dev/null";
    if (ts::run_command(command) != 0) {
        ADD_FAILURE() << "reference decoding failed: " << command;
        return {};
    }
    const Bytes samples = ts::read_bytes(out);
    if (kind != Reference::MAGICK_16) return samples;
    Bytes rounded(samples.size() / 2);
    for (std::size_t i = 0; i < rounded.size(); ++i) {
        const unsigned v = samples[2 * i] | unsigned{samples[2 * i + 1]} << 8;
        rounded[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
    return rounded;
}

// Every sample within `tolerance` of the reference, except the colours of
// pixels whose alpha is below `alpha_floor`; names the first that is not.
testing::AssertionResult same_pixels(const RgbaRaster& got, const Bytes& want, int tolerance, int alpha_floor = 0) {
    const Bytes have = pixels_of(got);
    if (have.size() != want.size())
        return testing::AssertionFailure() << "decoded " << have.size() << " bytes (" << got.width << " x "
                                           << got.height << "), reference has " << want.size();
    std::size_t off = 0, first = 0;
    for (std::size_t i = 0; i < have.size(); ++i) {
        if (i % 4 != 3 && want[i - i % 4 + 3] < alpha_floor) continue;
        if (std::abs(int{have[i]} - int{want[i]}) > tolerance && off++ == 0) first = i;
    }
    if (off == 0) return testing::AssertionSuccess();
    const std::size_t pixel = first / 4;
    return testing::AssertionFailure() << off << " samples differ by more than " << tolerance << "; first at (x "
                                       << pixel % got.width << ", y " << pixel / got.width << ", channel " << first % 4
                                       << "): " << int{have[first]} << " against " << int{want[first]};
}

struct CarrierCase {
    const char* file;
    Decoder decode;
    Reference reference;
    int tolerance;
    int alpha_floor = 0;  // colours of clearer pixels are not compared
};

void PrintTo(const CarrierCase& c, std::ostream* os) { *os << c.file; }

// The colour of a fully clear pixel is not defined where the format or the
// library may change it (WebP's encoder, TIFF's RGBA interface, which
// multiplies the alpha in), and ImageMagick 6 and 7 read it apart: only the
// alpha of such pixels is compared.
constexpr int CLEAR = 1;

const CarrierCase CARRIERS[] = {
    {"png-rgb.png", decode_png, Reference::MAGICK, 0},
    {"png-rgba.png", decode_png, Reference::MAGICK, 0},
    {"png-grey1.png", decode_png, Reference::MAGICK, 0},
    {"png-grey2.png", decode_png, Reference::MAGICK, 0},
    {"png-grey4.png", decode_png, Reference::MAGICK, 0},
    {"png-grey8.PNG", decode_png, Reference::MAGICK, 0},
    {"png-grey16.png", decode_png, Reference::MAGICK_16, 0},
    {"png-grey-alpha.png", decode_png, Reference::MAGICK, 0},
    {"png-palette-trns.png", decode_png, Reference::MAGICK, 0},
    {"png-rgb16.png", decode_png, Reference::MAGICK_16, 0},
    {"png-rgba16.png", decode_png, Reference::MAGICK_16, 0},
    {"png-interlaced.png", decode_png, Reference::MAGICK, 0},
    {"png-animated.apng", decode_png, Reference::MAGICK_AS_PNG, 0},
    {"jpeg-baseline.jpg", decode_jpeg, Reference::MAGICK, 0},
    {"jpeg-progressive.jpeg", decode_jpeg, Reference::MAGICK, 0},
    {"jpeg-grey.JPG", decode_jpeg, Reference::MAGICK, 0},
    {"jpeg-420.jfif", decode_jpeg, Reference::MAGICK, 0},
    {"jpeg-cmyk.jpg", decode_jpeg, Reference::MAGICK, 1},  // ImageMagick turns CMYK into RGB in floating point
    {"gif-transparent.gif", decode_gif, Reference::MAGICK_CANVAS, 0},
    {"gif-local-interlaced.gif", decode_gif, Reference::MAGICK_CANVAS, 0},
    {"gif-animated.gif", decode_gif, Reference::MAGICK_CANVAS, 0},
    {"webp-lossy.webp", decode_webp, Reference::MAGICK, 0},
    {"webp-lossy-alpha.webp", decode_webp, Reference::MAGICK, 0, CLEAR},
    {"webp-lossless-alpha.webp", decode_webp, Reference::MAGICK, 0, CLEAR},
    {"webp-animated.webp", decode_webp, Reference::MAGICK_CANVAS, 0, CLEAR},
    {"tiff-rgb8-lzw.tif", decode_tiff, Reference::MAGICK, 0},
    {"tiff-rgba.tiff", decode_tiff, Reference::MAGICK, 0, CLEAR},
    {"tiff-rgba-associated.tif", decode_tiff, Reference::MAGICK, 1, CLEAR},  // both divide the alpha out, rounding apart
    {"tiff-grey.tif", decode_tiff, Reference::MAGICK, 0},
    {"tiff-rgb16.tif", decode_tiff, Reference::MAGICK_16, 0},
    {"tiff-rgba16.tif", decode_tiff, Reference::MAGICK_16, 0, CLEAR},
    {"tiff-grey16.tif", decode_tiff, Reference::MAGICK_16, 0},
    {"tiff-palette.tif", decode_tiff, Reference::MAGICK, 0},
    {"tiff-tiled.tiff", decode_tiff, Reference::MAGICK, 0, CLEAR},
    {"tiff-planes.tif", decode_tiff, Reference::MAGICK, 0},
    // libtiff's RGBA interface multiplies alpha into the colours, and dividing
    // it out again cannot restore the colours of nearly clear pixels.
    {"tiff-planes-alpha.tif", decode_tiff, Reference::MAGICK, 2, 64},
    {"tiff-bilevel.tif", decode_tiff, Reference::MAGICK, 0},
    {"exr-none.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-rle.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-zips.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-zip.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-piz.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-pxr24.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-b44.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-b44a.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-dwaa.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-dwab.EXR", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-window.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-luma-chroma.exr", decode_exr, Reference::EXR_WRITER, 0},
    {"exr-tiled.exr", decode_exr, Reference::EXR_WRITER, 0},
};

class LibraryCarrier : public testing::TestWithParam<CarrierCase> {};

TEST_P(LibraryCarrier, DecodesLikeAnotherDecoder) {
    const CarrierCase& c = GetParam();
    const Bytes file = ts::read_bytes(carrier(c.file));
    const Result<RgbaRaster> picture = c.decode(file);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    EXPECT_EQ(picture->width, 64u);
    EXPECT_EQ(picture->height, 48u);
    EXPECT_TRUE(same_pixels(*picture, reference_pixels(carrier(c.file), c.reference), c.tolerance, c.alpha_floor));
}

std::string carrier_name(const testing::TestParamInfo<CarrierCase>& param) {
    return testing_support::param_name(param.param.file);
}
INSTANTIATE_TEST_SUITE_P(Carriers, LibraryCarrier, testing::ValuesIn(CARRIERS), carrier_name);

// Photos whose EXIF data records an orientation come out upright, as
// ImageMagick turns them, and the probe gives the upright size; EXIF data
// that cannot be read leaves the rows as stored.
TEST(JpegOrientation, PhotosComeOutUpright) {
    struct Case {
        const char* file;
        std::uint32_t width, height;
        int tolerance;
    };
    const Case cases[] = {
        {"jpeg-exif-2.jpg", 64, 48, 0},         {"jpeg-exif-3.jpg", 64, 48, 0},
        {"jpeg-exif-4.jpg", 64, 48, 0},         {"jpeg-exif-5.jpg", 48, 64, 0},
        {"jpeg-exif-6.jpg", 48, 64, 0},         {"jpeg-exif-7.jpg", 48, 64, 0},
        {"jpeg-exif-8.jpg", 48, 64, 0},         {"jpeg-exif-6-progressive.jpg", 48, 64, 0},
        {"jpeg-exif-5-420.jpg", 48, 64, 0},     {"jpeg-exif-8-cmyk.jpg", 48, 64, 1},
        {"jpeg-exif-after-xmp.jpg", 48, 64, 0}, {"jpeg-exif-damaged.jpg", 64, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ts::read_bytes(carrier(c.file));
        const Result<RgbaRaster> picture = decode_jpeg(file);
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        EXPECT_EQ((PictureSize{picture->width, picture->height}), (PictureSize{c.width, c.height}));
        EXPECT_TRUE(same_pixels(*picture, reference_pixels(carrier(c.file), Reference::MAGICK_UPRIGHT), c.tolerance));
        const Result<PictureSize> probed = probe_jpeg(file);
        ASSERT_TRUE(probed.ok()) << probed.error().message;
        EXPECT_EQ(*probed, (PictureSize{c.width, c.height}));
    }
}

// Pixel (x, y)'s alpha.
std::uint8_t alpha_at(const RgbaRaster& raster, std::uint32_t x, std::uint32_t y) { return raster.row(y)[4 * x + 3]; }

TEST(LibraryDecoderRules, AnimationsGiveTheirFirstFrame) {
    // The APNG's first frame and default image is png-rgba's picture; its
    // second is another picture altogether.
    const auto apng = decode_png(ts::read_bytes(carrier("png-animated.apng")));
    const auto still = decode_png(ts::read_bytes(carrier("png-rgba.png")));
    ASSERT_TRUE(apng.ok() && still.ok());
    EXPECT_EQ(pixels_of(*apng), pixels_of(*still));

    // The animated WebP's first frame has png-rgba's alpha ramp; the second is opaque.
    const auto webp = decode_webp(ts::read_bytes(carrier("webp-animated.webp")));
    ASSERT_TRUE(webp.ok()) << webp.error().message;
    for (std::uint32_t y = 0; y < 48; y += 7)
        for (std::uint32_t x = 0; x < 64; x += 9) ASSERT_EQ(alpha_at(*webp, x, y), alpha_at(*still, x, y));

    // The animated GIF's first frame covers 40 x 30 pixels from (8, 6): the
    // rest of the screen is clear. Its second frame covers all of it.
    const auto gif = decode_gif(ts::read_bytes(carrier("gif-animated.gif")));
    ASSERT_TRUE(gif.ok()) << gif.error().message;
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 8 && x < 48 && y >= 6 && y < 36;
            ASSERT_EQ(alpha_at(*gif, x, y), inside ? 255 : 0) << x << ", " << y;
        }
}

TEST(LibraryDecoderRules, GifScreenSizeFramesTheFirstFrame) {
    const Bytes original = ts::read_bytes(carrier("gif-animated.gif"));
    const auto full = decode_gif(original);
    ASSERT_TRUE(full.ok());
    const auto with_screen = [&](std::uint16_t width, std::uint16_t height) {
        Bytes gif = original;
        gif[6] = static_cast<std::uint8_t>(width), gif[7] = static_cast<std::uint8_t>(width >> 8);
        gif[8] = static_cast<std::uint8_t>(height), gif[9] = static_cast<std::uint8_t>(height >> 8);
        return decode_gif(gif);
    };
    // A screen of 30 x 20 cuts the frame at (8, 6) to 22 x 14 pixels.
    const auto small = with_screen(30, 20);
    ASSERT_TRUE(small.ok()) << small.error().message;
    ASSERT_EQ(small->width, 30u);
    ASSERT_EQ(small->height, 20u);
    for (std::uint32_t y = 0; y < 20; ++y)
        ASSERT_EQ(0, std::memcmp(small->row(y), full->row(y), 30 * 4)) << "row " << y;
    // A screen of 0 x 0 takes the frame's right and bottom edges.
    const auto none = with_screen(0, 0);
    ASSERT_TRUE(none.ok()) << none.error().message;
    ASSERT_EQ(none->width, 48u);
    ASSERT_EQ(none->height, 36u);
    for (std::uint32_t y = 0; y < 36; ++y) ASSERT_EQ(0, std::memcmp(none->row(y), full->row(y), 48 * 4)) << "row " << y;
}

// --- Patching carriers -------------------------------------------------------

std::size_t find(const Bytes& b, std::string_view what, std::size_t from = 0) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end(),
                                [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
    return it == b.end() ? std::string_view::npos : static_cast<std::size_t>(it - b.begin());
}

// The IHDR of a PNG carrier, with its CRC made right again.
Bytes png_of_size(std::uint32_t width, std::uint32_t height) {
    Bytes png = ts::read_bytes(carrier("png-rgb.png"));
    store_be32(png, 16, width);
    store_be32(png, 20, height);
    store_be32(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

Bytes jpeg_of_size(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = ts::read_bytes(carrier("jpeg-baseline.jpg"));
    const std::size_t sof = find(jpeg, "\xFF\xC0");
    jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[sof + 6] = static_cast<std::uint8_t>(height);
    jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[sof + 8] = static_cast<std::uint8_t>(width);
    return jpeg;
}

Bytes gif_of_screen(std::uint16_t width, std::uint16_t height) {
    Bytes gif = ts::read_bytes(carrier("gif-transparent.gif"));
    store_le(gif, 6, width, 2);
    store_le(gif, 8, height, 2);
    return gif;
}

// The lossless bitstream's header: 14 bits of width - 1, then of height - 1.
Bytes webp_lossless_of_size(std::uint32_t width, std::uint32_t height) {
    Bytes webp = ts::read_bytes(carrier("webp-lossless-alpha.webp"));
    const std::size_t at = find(webp, "VP8L") + 9;  // past the chunk header and the 0x2F signature
    const std::uint32_t rest = load_le(webp, at, 4) & 0xF0000000u;
    store_le(webp, at, rest | (width - 1) | ((height - 1) << 14), 4);
    return webp;
}

// The animation's canvas in VP8X: 24 bits of width - 1, then of height - 1.
Bytes webp_canvas_of_size(std::uint32_t width, std::uint32_t height) {
    Bytes webp = ts::read_bytes(carrier("webp-animated.webp"));
    const std::size_t at = find(webp, "VP8X") + 12;
    store_le(webp, at, width - 1, 3);
    store_le(webp, at + 3, height - 1, 3);
    return webp;
}

// Image width and length in the first directory of a little-endian TIFF.
Bytes tiff_of_size(std::uint32_t width, std::uint32_t height) {
    Bytes tiff = ts::read_bytes(carrier("tiff-rgb8-lzw.tif"));
    const std::size_t directory = load_le(tiff, 4, 4);
    const std::uint32_t entries = load_le(tiff, directory, 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        const std::uint32_t tag = load_le(tiff, entry, 2);
        if (tag != 256 && tag != 257) continue;
        store_le(tiff, entry + 2, 4, 2);  // LONG
        store_le(tiff, entry + 8, tag == 256 ? width : height, 4);
    }
    return tiff;
}

// The data window, a box of four 32-bit integers after its name and type.
Bytes exr_of_size(std::int32_t width, std::int32_t height) {
    Bytes exr = ts::read_bytes(carrier("exr-zip.exr"));
    const std::string_view attribute("dataWindow\0box2i\0", 17);
    const std::size_t at = find(exr, attribute) + attribute.size() + 4;
    store_le(exr, at, 0, 4);
    store_le(exr, at + 4, 0, 4);
    store_le(exr, at + 8, static_cast<std::uint32_t>(width - 1), 4);
    store_le(exr, at + 12, static_cast<std::uint32_t>(height - 1), 4);
    return exr;
}

struct CeilingCase {
    const char* name;
    Decoder decode;
    Bytes file;
    const char* message;
};

TEST(LibraryDecoderCeiling, HugeHeadersFailWithTheSizeMessage) {
    const CeilingCase cases[] = {
        {"png", decode_png, png_of_size(30000, 30000), "PNG picture of 30000 x 30000 pixels needs"},
        {"png wide", decode_png, png_of_size(0x7FFFFFFF, 1), "PNG picture of 2147483647 x 1 pixels needs"},
        {"jpeg", decode_jpeg, jpeg_of_size(30000, 30000), "JPEG picture of 30000 x 30000 pixels needs"},
        {"gif", decode_gif, gif_of_screen(30000, 30000), "GIF picture of 30000 x 30000 pixels needs"},
        {"webp", decode_webp, webp_lossless_of_size(16000, 16000), "WebP picture of 16000 x 16000 pixels needs"},
        {"webp animation", decode_webp, webp_canvas_of_size(30000, 30000),
         "WebP picture of 30000 x 30000 pixels needs"},
        {"tiff", decode_tiff, tiff_of_size(30000, 30000), "TIFF picture of 30000 x 30000 pixels needs"},
        {"exr", decode_exr, exr_of_size(30000, 30000), "OpenEXR picture of 30000 x 30000 pixels needs"},
    };
    for (const CeilingCase& c : cases) {
        const Result<RgbaRaster> picture = c.decode(c.file);
        ASSERT_FALSE(picture.ok()) << c.name;
        EXPECT_NE(picture.error().message.find(c.message), std::string::npos)
            << c.name << ": " << picture.error().message;
        EXPECT_NE(picture.error().message.find("512 MiB"), std::string::npos)
            << c.name << ": " << picture.error().message;
    }
}

// --- Damage ------------------------------------------------------------------

// A progressive JPEG with its last scan repeated until it has 1100 scans.
Bytes jpeg_with_many_scans() {
    const Bytes jpeg = ts::read_bytes(carrier("jpeg-progressive.jpeg"));
    std::size_t last_scan = 0;
    for (std::size_t at = find(jpeg, "\xFF\xDA"); at != std::string_view::npos; at = find(jpeg, "\xFF\xDA", at + 2))
        last_scan = at;
    const std::size_t end = find(jpeg, "\xFF\xD9", last_scan);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < 1100; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(last_scan),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

Bytes flipped(Bytes file, std::size_t at) {
    file[at] ^= 0xFF;
    return file;
}
Bytes cut(const Bytes& file, std::size_t size) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST(LibraryDecoderDamage, KnownFaultsKeepTheLibrarysWords) {
    const Bytes png = ts::read_bytes(carrier("png-rgb.png"));
    const Bytes jpeg = ts::read_bytes(carrier("jpeg-baseline.jpg"));
    const Bytes progressive = ts::read_bytes(carrier("jpeg-progressive.jpeg"));
    const Bytes gif = ts::read_bytes(carrier("gif-transparent.gif"));
    const Bytes webp = ts::read_bytes(carrier("webp-lossy.webp"));
    const Bytes tiff = ts::read_bytes(carrier("tiff-rgb8-lzw.tif"));
    const Bytes exr = ts::read_bytes(carrier("exr-piz.exr"));
    const std::size_t idat = find(png, "IDAT");
    const std::size_t idat_crc = idat + 4 +
                                 (std::size_t{png[idat - 4]} << 24 | std::size_t{png[idat - 3]} << 16 |
                                  std::size_t{png[idat - 2]} << 8 | png[idat - 1]);
    const CeilingCase cases[] = {
        {"png crc", decode_png, flipped(png, idat_crc), "PNG picture is damaged: IDAT: CRC error"},
        {"png cut", decode_png, cut(png, png.size() / 2), "PNG picture is damaged: the file ends too early"},
        {"png signature", decode_png, flipped(png, 1), "PNG picture is damaged: Not a PNG file"},
        {"jpeg cut", decode_jpeg, cut(jpeg, jpeg.size() / 2), "JPEG picture is damaged: Premature end of JPEG file"},
        {"progressive cut", decode_jpeg, cut(progressive, progressive.size() / 2),
         "JPEG picture is damaged: Premature end of JPEG file"},
        {"jpeg signature", decode_jpeg, flipped(jpeg, 1),
         "JPEG picture is damaged: Not a JPEG file: starts with 0xff 0x27"},
        {"jpeg scans", decode_jpeg, jpeg_with_many_scans(), "JPEG picture is damaged: it has more than 1000 scans"},
        {"gif cut", decode_gif, cut(gif, gif.size() / 2), "GIF picture is damaged: Failed to read from given file"},
        {"gif signature", decode_gif, flipped(gif, 0), "GIF picture is damaged: Data is not in GIF format"},
        {"webp cut", decode_webp, cut(webp, webp.size() / 2), "WebP picture is damaged: not enough data"},
        {"tiff cut", decode_tiff, cut(tiff, 16), "TIFF picture is damaged: "},
        {"exr cut", decode_exr, cut(exr, exr.size() / 2), "OpenEXR picture is damaged: "},
    };
    for (const CeilingCase& c : cases) {
        const Result<RgbaRaster> picture = c.decode(c.file);
        ASSERT_FALSE(picture.ok()) << c.name;
        EXPECT_EQ(picture.error().message.rfind(c.message, 0), 0u) << c.name << ": " << picture.error().message;
    }
}

struct DamageCase {
    const char* file;
    Decoder decode;
    const char* format;  // how messages start
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.file; }

const DamageCase DAMAGED[] = {
    {"png-rgba.png", decode_png, "PNG picture"},
    {"png-interlaced.png", decode_png, "PNG picture"},
    {"png-palette-trns.png", decode_png, "PNG picture"},
    {"jpeg-baseline.jpg", decode_jpeg, "JPEG picture"},
    {"jpeg-progressive.jpeg", decode_jpeg, "JPEG picture"},
    {"jpeg-cmyk.jpg", decode_jpeg, "JPEG picture"},
    {"gif-local-interlaced.gif", decode_gif, "GIF picture"},
    {"gif-transparent.gif", decode_gif, "GIF picture"},
    {"webp-lossy-alpha.webp", decode_webp, "WebP picture"},
    {"webp-lossless-alpha.webp", decode_webp, "WebP picture"},
    {"webp-animated.webp", decode_webp, "WebP picture"},
    {"tiff-rgba.tiff", decode_tiff, "TIFF picture"},
    {"tiff-tiled.tiff", decode_tiff, "TIFF picture"},
    {"tiff-rgb16.tif", decode_tiff, "TIFF picture"},
    {"exr-piz.exr", decode_exr, "OpenEXR picture"},
    {"exr-dwaa.exr", decode_exr, "OpenEXR picture"},
    {"exr-tiled.exr", decode_exr, "OpenEXR picture"},
};

class LibraryDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(LibraryDamage, CutCopiesFail) {
    const DamageCase& c = GetParam();
    const Bytes file = ts::read_bytes(carrier(c.file));
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16}, file.size() / 3, file.size() / 2}) {
        const Result<RgbaRaster> picture = c.decode(cut(file, size));
        ASSERT_FALSE(picture.ok()) << "cut to " << size << " bytes";
        EXPECT_EQ(picture.error().message.rfind(c.format, 0), 0u) << picture.error().message;
    }
}

TEST_P(LibraryDamage, FlippedBytesFailOrDecodeWhole) {
    const DamageCase& c = GetParam();
    const Bytes file = ts::read_bytes(carrier(c.file));
    // Every byte of the first 64 (headers), then a spread over the rest.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < std::min<std::size_t>(64, file.size()); ++at) places.push_back(at);
    for (std::size_t at = 64; at < file.size(); at += file.size() / 97 + 1) places.push_back(at);
    std::size_t failed = 0;
    for (const std::size_t at : places) {
        const Result<RgbaRaster> picture = c.decode(flipped(file, at));
        if (picture.ok()) {
            EXPECT_EQ(picture->pixels.size(), std::size_t{picture->width} * picture->height * 4) << "flip at " << at;
        } else {
            ++failed;
            EXPECT_EQ(picture.error().message.rfind(c.format, 0), 0u)
                << "flip at " << at << ": " << picture.error().message;
        }
    }
    EXPECT_GT(failed, 0u);  // the signature at least
}

std::string damage_name(const testing::TestParamInfo<DamageCase>& param) {
    return testing_support::param_name(param.param.file);
}
INSTANTIATE_TEST_SUITE_P(Carriers, LibraryDamage, testing::ValuesIn(DAMAGED), damage_name);

// --- Threads -----------------------------------------------------------------

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(LibraryDecoderRules, NoDecoderStartsAThread) {
    const std::size_t before = thread_count();
    for (const CarrierCase& c : CARRIERS) {
        const Result<RgbaRaster> picture = c.decode(ts::read_bytes(carrier(c.file)));
        ASSERT_TRUE(picture.ok()) << c.file;
    }
    EXPECT_EQ(thread_count(), before);
}

}  // namespace
