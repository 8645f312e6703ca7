// Tests of the TGA, DDS, BMP, ICO, HDR, PNM, farbfeld and QOI decoders.
//
// Every carrier picture is decoded and compared with another decoder's
// reading of the same file: ImageMagick's for most, qoi.h's for QOI,
// ImageMagick's reading of the raw 16-bit samples for farbfeld, and the
// writer's own pixels for the black-and-white PAM with alpha. Crafted
// headers check the decode ceiling, small hand-made files the conversion
// rules, and cut or flipped copies of the carriers the handling of damage.
#include <gtest/gtest.h>

#include <qoi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/bytes.h"
#include "support/test_support.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/formats.h"

using namespace orrelin;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using namespace test_bytes;
using Decoder = Result<RgbaRaster> (*)(FileBytes);

// Carriers live in the fixtures directory's "carriers" folder; every file name in CARRIERS and
// DAMAGED is resolved here.
fs::path carrier(const std::string& name) { return ts::fixtures_dir() / "carriers" / name; }

// The decoder the file's extension chooses, as the table of formats says.
Decoder decoder_for(const fs::path& path) {
    // The format comes from the extension alone. Carriers such as "tga-rle24.TGA" and
    // "qoi-rgb.QOI" have upper-case extensions, so this lookup is exercised with them too.
    const auto format = format_for_path(path);
    if (format) return format_info(*format).decode;
    // An unknown extension records a failure but still returns a callable decoder, so the caller
    // can go on and fail on the decode itself.
    ADD_FAILURE() << "no decoder for " << path;
    return decode_pnm;
}

// The same path picks the decoder for the intact carrier and for every cut or flipped copy of it,
// whatever those bytes now hold.
Result<RgbaRaster> decode_file(const fs::path& path, const Bytes& bytes) { return decoder_for(path)(bytes); }

// Single quotes make the shell pass spaces and brackets through unchanged, so a frame suffix such
// as "[2]" inside them reaches ImageMagick as part of the name.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Another decoder's picture: size and RGBA samples.
struct Reference {
    // Width and height as ImageMagick reports them; rgba holds four bytes per pixel, rows top to
    // bottom.
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
};

// ImageMagick's reading of `input` (a quoted file name, with a frame suffix like "[2]" where
// needed), written with `options` ("-depth 8 rgba") into a temporary file.
Bytes magick_raw(const std::string& input, const std::string& options, std::uint32_t* width = nullptr,
                 std::uint32_t* height = nullptr) {
    // The output, the printed size and the error text go to three files in one temporary
    // directory.
    ts::TempDir dir;
    // With options "-depth 16 -endian LSB rgba" the command ends in "-depth 16 -endian LSB
    // rgba:'<dir>/out'": the raw samples go to "out", while -print writes "width height" to
    // standard output, which lands in "size". -auto-orient applies any orientation the file
    // records before the samples are written.
    const std::string command = "convert " + input + " -auto-orient -print '%w %h\\n' " + options + ":" +
                                shell_quoted(dir / "out") + " > " + shell_quoted(dir / "size") + " 2> " +
                                shell_quoted(dir / "errors");
    // On a failing command, ImageMagick's error text goes into the failure message and the bytes
    // come back empty, so the caller's reference has no samples and expect_matches stops on the
    // size checks.
    if (ts::run_command(command) != 0) {
        std::ifstream errors(dir / "errors");
        std::stringstream text;
        text << errors.rdbuf();
        ADD_FAILURE() << "ImageMagick failed: " << command << "\n" << text.str();
        return {};
    }
    std::ifstream size(dir / "size");
    std::uint32_t w = 0, h = 0;
    // If the size file holds no numbers, w and h stay 0.
    size >> w >> h;
    if (width) *width = w;
    if (height) *height = h;
    return ts::read_bytes(dir / "out");
}

// Scales a value of 0..max to 0..255, rounding to nearest with halves going up: (2·v·255 + max) /
// (2·max) is floor(v·255/max + 1/2). For a 5-bit field (max 31) holding 16: (8160 + 31) / 62 =
// 132, which is the grey the 5:5:5 BMP test expects. max must not be 0.
std::uint8_t round_to_8(std::uint64_t value, std::uint64_t max) {
    return static_cast<std::uint8_t>((2 * value * 255 + max) / (2 * max));
}

// Bits of red, green, blue and alpha in the file, where a channel is a narrow bit field;
// 16 for samples of 8 or 16 bits, and alpha 0 where the file has none (it reads 255).
struct Bits {
    // 16 leaves the 16-bit sample as it is, so the rounding is the plain 16-to-8 rule; a narrow
    // width such as 5 keeps only the sample's top 5 bits.
    int r = 16, g = 16, b = 16, a = 16;
};

// ImageMagick's samples at 16 bits, brought to 8 bits by our rounding. ImageMagick's own 8-bit
// output truncates, and it widens fields of 1 to 6 bits its own way, so each sample is taken
// back to the value its field held, and that is scaled by our rule.
Reference magick16(const std::string& input, Bits bits = {}) {
    Reference r;
    // The samples come as little-endian 16-bit values in R, G, B, A order, so each pixel takes 8
    // bytes.
    const Bytes raw = magick_raw(input, "-depth 16 -endian LSB rgba", &r.width, &r.height);
    // Indexed by channel, (i / 2) % 4, so red, green, blue and alpha each get their own field
    // width.
    const int widths[4] = {bits.r, bits.g, bits.b, bits.a};
    // Steps one 16-bit sample at a time; a stray last byte is left out.
    for (std::size_t i = 0; i + 2 <= raw.size(); i += 2) {
        // Low byte first, as "-endian LSB" asked for.
        const std::uint64_t q = raw[i] | std::uint64_t{raw[i + 1]} << 8;
        const int width = widths[(i / 2) % 4];
        // A width of 0 stands for a channel the file lacks, and the sample becomes 255 whatever
        // ImageMagick wrote there. bmp-info32 uses this for its fourth byte.
        if (width == 0) {
            r.rgba.push_back(255);
            continue;
        }
        // ImageMagick widens a field by shifting it to the top, and by copying its bits below:
        // either way the top bits are the field's value.
        r.rgba.push_back(round_to_8(q >> (16 - width), (std::uint64_t{1} << width) - 1));
    }
    // For width 16, q = 0x8080 (32896) gives round(32896 · 255 / 65535) = 128.
    return r;
}

// The plain case: one file, quoted, with no frame suffix.
Reference magick(const fs::path& file, Bits bits = {}) { return magick16(shell_quoted(file), bits); }

// The largest picture of an icon, by ImageMagick's list of its frames.
Reference magick_largest_frame(const fs::path& file) {
    // identify prints one "index width height" line per frame of the icon; the frame chosen here
    // is then read by itself.
    ts::TempDir dir;
    EXPECT_EQ(ts::run_command("identify -format '%p %w %h\\n' " + shell_quoted(file) + " > " + shell_quoted(dir / "frames")), 0);
    std::ifstream frames(dir / "frames");
    int index = 0, best = 0;
    std::uint64_t w = 0, h = 0, best_area = 0;
    // The area is compared in 64 bits. The strict ">" keeps the earlier of two frames of equal
    // area.
    while (frames >> index >> w >> h)
        if (w * h > best_area) best_area = w * h, best = index;
    // The frame suffix sits inside the quotes, so ImageMagick reads only that frame, at 16 bits
    // like every other reference.
    return magick16(shell_quoted(file.string() + "[" + std::to_string(best) + "]"));
}

// HDR: ImageMagick's float samples, clamped to 0..1 and scaled by round(v * 255). ImageMagick takes the samples
// for linear RGB and would turn them into sRGB; labelling them sRGB gives them as stored.
Reference magick_float(const fs::path& file) {
    Reference r;
    // 32-bit floating-point samples, little-endian; "-set colorspace sRGB" stops ImageMagick from
    // converting them as linear light.
    const Bytes raw = magick_raw(shell_quoted(file) + " -set colorspace sRGB",
                                 "-depth 32 -define quantum:format=floating-point -endian LSB rgba", &r.width, &r.height);
    // Four bytes per float; memcpy moves them into a float without reinterpreting the byte
    // buffer's type.
    for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
        float v = 0;
        std::memcpy(&v, raw.data() + i, 4);
        // Values above 1, as in hdr-bright, become 1 and so 255; negative ones become 0.
        v = std::clamp(v, 0.0f, 1.0f);
        // lround rounds halves away from zero: 0.5 · 255 = 127.5 becomes 128.
        r.rgba.push_back(static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0)));
    }
    return r;
}

// farbfeld: ImageMagick reads the 16-bit big-endian samples after the header as raw RGBA.
Reference magick_farbfeld(const fs::path& file) {
    // A farbfeld file is the 8-byte "farbfeld" magic, a big-endian 32-bit width at bytes 8 to 11,
    // a height at bytes 12 to 15, and 16-bit big-endian RGBA samples from byte 16. The carrier
    // must therefore hold at least 16 bytes.
    const Bytes bytes = ts::read_bytes(file);
    const std::uint32_t w = (std::uint32_t{bytes[8]} << 24) | (std::uint32_t{bytes[9]} << 16) |
                            (std::uint32_t{bytes[10]} << 8) | bytes[11];
    const std::uint32_t h = (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                            (std::uint32_t{bytes[14]} << 8) | bytes[15];
    ts::TempDir dir;
    // Only the samples go to ImageMagick, so its raw reader sees no header.
    ts::write_bytes(dir / "samples", Bytes(bytes.begin() + 16, bytes.end()));
    // The raw input needs "-size WxH" and the input's depth and byte order before its name;
    // magick16 then asks for little-endian output as usual.
    return magick16("-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 16 -endian MSB rgba:" +
                    shell_quoted(dir / "samples"));
}

// QOI: the reference decoder in qoi.h.
// The RGBA write_raw_fixtures left for a carrier of its own, 64 x 48 pixels.
Reference writer_reference(const fs::path& file) {
    // The writer's pixels for a carrier sit under raw-reference with the carrier's stem and
    // ".rgba", e.g. "pam-bwalpha.rgba". The size is fixed at 64 x 48 rather than read from
    // anywhere.
    return {64, 48, ts::read_bytes(ts::fixtures_dir() / "raw-reference" / (file.stem().string() + ".rgba"))};
}

Reference qoi_reference(const fs::path& file) {
    const Bytes bytes = ts::read_bytes(file);
    qoi_desc desc{};
    // Asking qoi.h for 4 channels makes it expand an RGB file to RGBA with alpha 255, which
    // matches the four-sample layout of RgbaRaster.
    void* pixels = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 4);
    Reference r;
    if (pixels == nullptr) {
        ADD_FAILURE() << "qoi.h cannot decode " << file;
        return r;
    }
    r.width = desc.width;
    r.height = desc.height;
    // The byte count is taken in size_t so that width · height · 4 does not overflow a 32-bit
    // product.
    r.rgba.assign(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + std::size_t{desc.width} * desc.height * 4);
    // qoi_decode allocates the pixels with malloc, so they are released with free once copied.
    std::free(pixels);
    return r;
}

// Compares a decoded raster with a reference, exactly.
void expect_matches(const RgbaRaster& raster, const Reference& ref, const std::string& what) {
    // ASSERT_EQ returns from this function at the first size mismatch, so the loop below never
    // indexes past either buffer.
    ASSERT_EQ(raster.width, ref.width) << what;
    ASSERT_EQ(raster.height, ref.height) << what;
    ASSERT_EQ(raster.pixels.size(), ref.rgba.size()) << what;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < ref.rgba.size(); ++i) {
        // Counts every differing sample; the post-increment makes the comparison true only for the
        // first mismatch, whose index is kept.
        if (raster.pixels[i] != ref.rgba[i] && differing++ == 0) first = i;
    }
    // The sample index becomes pixel and channel: sample 1030 in a 64-wide picture is pixel 257,
    // i.e. (1, 4), channel 2 (blue).
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " samples differ; the first at pixel (" << (first / 4) % ref.width
                             << ", " << (first / 4) / ref.width << ") channel " << first % 4 << ": ours "
                             << int{raster.pixels[first]} << ", reference " << int{ref.rgba[first]};
}

// ---------------------------------------------------------------------------------------------
// Every carrier, against another decoder.

enum class Ref {
    MAGICK,          // ImageMagick
    MAGICK_LARGEST,  // ImageMagick's largest frame of an icon
    MAGICK_FLOAT,    // ImageMagick's float samples, clamped and scaled
    MAGICK_RAW16,    // farbfeld's samples read raw by ImageMagick
    QOI_LIBRARY,     // qoi.h's decoder
    WRITER,          // left by write_raw_fixtures in raw-reference/
};

struct CarrierCase {
    const char* file;
    // Most carriers are checked against ImageMagick, so that is the default reference.
    Ref ref = Ref::MAGICK;
    Bits bits = {};  // for ImageMagick: the fields' widths in the file
};

// One case per carrier. Bits matters only for Ref::MAGICK, where it gives the widths of the file's
// fields; with alpha 0 it forces the reference alpha to 255.
const CarrierCase CARRIERS[] = {
    {"tga-rgb24.tga", Ref::MAGICK},
    {"tga-rgba32-topleft.tga", Ref::MAGICK},
    {"tga-grey.tga", Ref::MAGICK},
    {"tga-palette.tga", Ref::MAGICK},
    {"tga-rle24.TGA", Ref::MAGICK},
    {"tga-rle32-topleft.tga", Ref::MAGICK},
    {"tga-grey-rle.tga", Ref::MAGICK},
    {"tga-palette-rle.tga", Ref::MAGICK},
    {"bmp-v5-24.bmp", Ref::MAGICK},
    {"bmp-v5-bitfields32.bmp", Ref::MAGICK},
    {"bmp-info24.bmp", Ref::MAGICK},
    {"bmp-info32.bmp", Ref::MAGICK, {16, 16, 16, 0}},  // no alpha mask: opaque
    {"bmp-rle8.bmp", Ref::MAGICK},
    {"bmp-rle8-delta.bmp", Ref::MAGICK},
    {"bmp-rle4.bmp", Ref::MAGICK},
    {"bmp-pal8.bmp", Ref::MAGICK},
    {"bmp-pal4.bmp", Ref::MAGICK},
    {"bmp-mono.BMP", Ref::MAGICK},
    {"bmp-core24.bmp", Ref::MAGICK},
    {"bmp-core8.bmp", Ref::MAGICK},
    {"bmp-topdown.bmp", Ref::MAGICK},
    {"bmp-rgb555.bmp", Ref::MAGICK, {5, 5, 5, 0}},
    {"bmp-565.bmp", Ref::MAGICK, {5, 6, 5, 0}},
    {"bmp-555-bitfields.bmp", Ref::MAGICK, {5, 5, 5, 0}},
    {"bmp-argb4444.bmp", Ref::MAGICK, {4, 4, 4, 4}},
    {"bmp-argb1555.bmp", Ref::MAGICK, {5, 5, 5, 1}},
    {"dds-dxt1.dds", Ref::MAGICK},
    {"dds-dxt1-opaque.dds", Ref::MAGICK},
    {"dds-dxt1-mipmaps.dds", Ref::MAGICK},
    {"dds-dxt3.dds", Ref::MAGICK},
    {"dds-dxt5.DDS", Ref::MAGICK},
    {"dds-dxt5-50x49.dds", Ref::MAGICK},
    {"dds-a8r8g8b8.dds", Ref::MAGICK},
    {"dds-r8g8b8.dds", Ref::MAGICK},
    {"ico-png256.ico", Ref::MAGICK_LARGEST},
    {"ico-largest-last.ICO", Ref::MAGICK_LARGEST},
    {"ico-pal8-mask.ico", Ref::MAGICK_LARGEST},
    {"ico-pal4.ico", Ref::MAGICK_LARGEST},
    {"hdr-rgb.hdr", Ref::MAGICK_FLOAT},
    {"hdr-bright.hdr", Ref::MAGICK_FLOAT},
    {"hdr-flat.hdr", Ref::MAGICK_FLOAT},
    {"pbm-ascii.pbm", Ref::MAGICK},
    {"pbm-binary-50.pbm", Ref::MAGICK},
    {"pbm-comments.pbm", Ref::MAGICK},
    {"pgm-ascii.pgm", Ref::MAGICK},
    {"pgm-binary.PGM", Ref::MAGICK},
    {"pgm-16bit.pgm", Ref::MAGICK},
    {"ppm-ascii.ppm", Ref::MAGICK},
    {"ppm-binary.ppm", Ref::MAGICK},
    {"ppm-16bit.ppm", Ref::MAGICK},
    {"ppm-ascii16.ppm", Ref::MAGICK},
    {"pnm-binary.pnm", Ref::MAGICK},
    {"pam-rgba.pam", Ref::MAGICK},
    {"pam-rgb.pam", Ref::MAGICK},
    {"pam-grey.pam", Ref::MAGICK},
    {"pam-greyalpha.pam", Ref::MAGICK},
    {"pam-rgba16.PAM", Ref::MAGICK},
    {"pam-bwalpha.pam", Ref::WRITER},  // ImageMagick 7 reads its alpha inverted
    {"ff-rgba16.ff", Ref::MAGICK_RAW16},
    {"qoi-rgba.qoi", Ref::QOI_LIBRARY},
    {"qoi-rgb.QOI", Ref::QOI_LIBRARY},
};

// Lets gtest print the file's name in failure messages instead of the struct's bytes.
void PrintTo(const CarrierCase& c, std::ostream* out) { *out << c.file; }

class OwnCarrier : public testing::TestWithParam<CarrierCase> {};

// Decodes the carrier with the decoder its extension picks, then builds the reference the case
// names and demands every sample to match.
TEST_P(OwnCarrier, DecodesLikeAnotherDecoder) {
    const CarrierCase& c = GetParam();
    const fs::path path = carrier(c.file);
    ASSERT_TRUE(fs::exists(path)) << path;
    const Bytes bytes = ts::read_bytes(path);
    auto decoded = decode_file(path, bytes);
    // Carriers must decode; on failure the error's message is shown next to the file's name.
    ASSERT_TRUE(decoded.ok()) << c.file << ": " << decoded.error().message;
    // Every carrier is at least 48 x 48, so a decoder that reads a wrong, smaller size fails here
    // too.
    EXPECT_GE(decoded->width, 48u);
    EXPECT_GE(decoded->height, 48u);

    Reference ref;
    // Each Ref value chooses one reference builder; WRITER ignores ImageMagick entirely.
    switch (c.ref) {
    case Ref::MAGICK: ref = magick(path, c.bits); break;
    case Ref::MAGICK_LARGEST: ref = magick_largest_frame(path); break;
    case Ref::MAGICK_FLOAT: ref = magick_float(path); break;
    case Ref::MAGICK_RAW16: ref = magick_farbfeld(path); break;
    case Ref::QOI_LIBRARY: ref = qoi_reference(path); break;
    case Ref::WRITER: ref = writer_reference(path); break;
    }
    expect_matches(*decoded, ref, c.file);
}

// Each test instance gets its name from the carrier's file name through param_name.
std::string case_name(const testing::TestParamInfo<CarrierCase>& info) {
    return testing_support::param_name(info.param.file);
}

// One DecodesLikeAnotherDecoder test for each entry of CARRIERS.
INSTANTIATE_TEST_SUITE_P(Carriers, OwnCarrier, testing::ValuesIn(CARRIERS), case_name);

// ---------------------------------------------------------------------------------------------
// The ceiling: tiny headers claiming 30000 x 30000 pixels fail from the header alone.

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A literal with zero bytes in it.
template <std::size_t N>
Bytes lit(const char (&s)[N]) {
    // N - 1 drops only the literal's terminating zero, so zero bytes inside it stay: lit("P5 1 1
    // 0\n\x00") is 10 bytes, where text() of the same literal would stop at the embedded zero.
    return Bytes(s, s + N - 1);
}
// a arrives by value, so the result is built on the copy and neither argument changes.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An 18-byte TGA header with no ID field and no colour map: bytes 0 to 2 are ID length, colour-map
// type and image type (2 plain truecolour, 10 run-length truecolour), bytes 3 to 11 stay zero, the
// width and height are little-endian at 12 and 14, bits per pixel at 16 and the descriptor at 17.
// Only the low 16 bits of w and h are written.
Bytes tga_header(std::uint32_t w, std::uint32_t h, std::uint8_t type = 2, std::uint8_t bits = 24) {
    Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append_le16(b, w);
    append_le16(b, h);
    b.push_back(bits);
    // Descriptor bit 0x20 puts the first row at the top.
    b.push_back(0x20);
    return b;
}

// A 40-byte DIB header.
Bytes dib_header(std::int32_t w, std::int32_t h, std::uint32_t bits, std::uint32_t compression = 0) {
    Bytes b;
    append_le32(b, 40);
    append_le32(b, static_cast<std::uint32_t>(w));
    append_le32(b, static_cast<std::uint32_t>(h));
    append_le16(b, 1);
    append_le16(b, bits);
    append_le32(b, compression);
    for (int i = 0; i < 5; ++i) append_le32(b, 0);
    return b;
}

// The 14-byte file header: "BM", the file size, a zero reserved field and the pixel offset. The
// offset points just past the DIB, so a palette or mask must be part of dib to come before the
// pixels. The size counts appended pixels only if they are passed as extra.
Bytes bmp_file(const Bytes& dib, std::uint32_t extra = 0) {
    Bytes b = text("BM");
    append_le32(b, static_cast<std::uint32_t>(14 + dib.size() + extra));
    append_le32(b, 0);
    append_le32(b, static_cast<std::uint32_t>(14 + dib.size()));
    return cat(b, dib);
}

// An icon directory of one entry (reserved 0, type 1, count 1), then that entry: width, height,
// colour count and reserved all zero, 1 plane, 32 bits, the picture's size, and offset 22 = 6 +
// 16, so the picture follows right after.
Bytes ico_file(const Bytes& entry) {
    Bytes b;
    append_le16(b, 0);
    append_le16(b, 1);
    append_le16(b, 1);
    b.insert(b.end(), {0, 0, 0, 0});
    append_le16(b, 1);
    append_le16(b, 32);
    append_le32(b, static_cast<std::uint32_t>(entry.size()));
    append_le32(b, 22);
    return cat(b, entry);
}

// A DDS header with a legacy pixel format: a four-character code, or masks.
Bytes dds_header(std::uint32_t w, std::uint32_t h, const char* code, std::uint32_t bits = 0,
                 std::array<std::uint32_t, 4> masks = {}, std::uint32_t flags = 0x4) {
    Bytes b = text("DDS ");
    append_le32(b, 124);
    append_le32(b, 0x1007);
    append_le32(b, h);
    append_le32(b, w);
    for (int i = 0; i < 3 + 11; ++i) append_le32(b, 0);
    append_le32(b, 32);
    append_le32(b, flags);
    b.insert(b.end(), code, code + 4);
    append_le32(b, bits);
    for (std::uint32_t m : masks) append_le32(b, m);
    append_le32(b, 0x1000);
    for (int i = 0; i < 4; ++i) append_le32(b, 0);
    return b;
}

// A 16-byte header with no samples after it.
Bytes farbfeld_header(std::uint32_t w, std::uint32_t h) {
    Bytes b = text("farbfeld");
    append_be32(b, w);
    append_be32(b, h);
    return b;
}

// A 14-byte QOI header: "qoif", big-endian width and height, channels 4 at byte 12 and colour
// space 0 at byte 13. The stream of chunks and the end mark must be appended.
Bytes qoi_header(std::uint32_t w, std::uint32_t h) {
    Bytes b = text("qoif");
    append_be32(b, w);
    append_be32(b, h);
    b.push_back(4);
    b.push_back(0);
    return b;
}

// A crafted file and the decoder it goes to.
struct BombCase {
    const char* name;
    Decoder decode;
    Bytes bytes;
};

// 30000 x 30000 RGBA pixels take 3,600,000,000 bytes, well over the 512 MiB limit (536,870,912
// bytes). Each case supplies little more than a header, so the decoder must refuse from the header
// alone, before reading or allocating pixels.
TEST(OwnDecoderCeiling, HugeHeadersFailWithTheSizeMessage) {
    const std::uint32_t N = 30000;
    // Some cases add what their format needs to reach the size check: 1024 bytes of palette for
    // RLE8 (256 entries of 4 bytes), a doubled height for the ICO entry's DIB, masks with flags
    // 0x41 (RGB and alpha) for A8R8G8B8, the start of a run-length row of width 0x7530 = 30000 for
    // HDR, one digit for ASCII PBM, and for QOI two runs of 62 (0xFD) and the end mark.
    const BombCase cases[] = {
        {"TGA truecolour", decode_tga, tga_header(N, N)},
        {"TGA run-length", decode_tga, tga_header(N, N, 10)},
        {"BMP info header", decode_bmp, bmp_file(dib_header(N, N, 24))},
        {"BMP top-down", decode_bmp, bmp_file(dib_header(N, -static_cast<std::int32_t>(N), 32))},
        {"BMP RLE8", decode_bmp, bmp_file(cat(dib_header(N, N, 8, 1), Bytes(1024, 0)))},
        {"BMP core header", decode_bmp, [] {
             Bytes dib;
             append_le32(dib, 12);
             append_le16(dib, 30000);
             append_le16(dib, 30000);
             append_le16(dib, 1);
             append_le16(dib, 24);
             return bmp_file(dib);
         }()},
        {"ICO DIB entry", decode_ico, ico_file(dib_header(N, 2 * N, 32))},
        {"DDS DXT1", decode_dds, dds_header(N, N, "DXT1")},
        {"DDS DXT5", decode_dds, dds_header(N, N, "DXT5")},
        {"DDS A8R8G8B8", decode_dds, dds_header(N, N, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x41)},
        {"HDR", decode_hdr, text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n\x02\x02\x75\x30")},
        {"PBM ASCII", decode_pnm, text("P1\n30000 30000\n0")},
        {"PPM binary", decode_pnm, text("P6\n30000 30000\n255\n")},
        {"PGM 16-bit", decode_pnm, text("P5 30000 30000 65535\n")},
        {"PAM", decode_pnm, text("P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")},
        {"farbfeld", decode_farbfeld, farbfeld_header(N, N)},
        {"QOI", decode_qoi, cat(qoi_header(N, N), Bytes{0xFD, 0xFD, 0, 0, 0, 0, 0, 0, 0, 1})},
    };
    // Every case must fail, and its message must name both the size and the limit.
    for (const BombCase& c : cases) {
        auto result = c.decode(c.bytes);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find("30000 x 30000 pixels needs"), std::string::npos)
            << c.name << ": " << result.error().message;
        EXPECT_NE(result.error().message.find("more than the 512 MiB limit"), std::string::npos)
            << c.name << ": " << result.error().message;
    }
}

// A side of 0 is not an error: each of these files decodes to an empty raster with no pixels.
TEST(OwnDecoderCeiling, PicturesWithAZeroSideAreEmpty) {
    const BombCase cases[] = {
        {"TGA", decode_tga, tga_header(0, 5)},
        {"BMP", decode_bmp, bmp_file(dib_header(7, 0, 24))},
        {"DDS", decode_dds, dds_header(0, 9, "DXT1")},
        {"HDR", decode_hdr, text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 12\n")},
        {"PPM", decode_pnm, text("P6 0 4 255\n")},
        {"farbfeld", decode_farbfeld, farbfeld_header(3, 0)},
        {"QOI", decode_qoi, cat(qoi_header(0, 0), Bytes{0, 0, 0, 0, 0, 0, 0, 1})},
    };
    for (const BombCase& c : cases) {
        auto result = c.decode(c.bytes);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        // The product is taken in 64 bits, so no wrap could make it look like zero.
        EXPECT_EQ(std::uint64_t{result->width} * result->height, 0u) << c.name;
        EXPECT_EQ(result->pixels.size(), 0u) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion rules and format details, on small hand-made files.

using Pixels = std::vector<std::array<int, 4>>;

// A hand-made file and either its expected pixels or a part of its expected error text.
struct SmallCase {
    const char* name;
    Decoder decode;
    Bytes bytes;
    Pixels expected;       // rows top to bottom; empty when the file must fail
    const char* message;   // a part of the error's text, when it must fail
};

// With no expected pixels the decode must fail and its message must contain c.message; otherwise
// it must succeed and match every pixel.
void check_small(const SmallCase& c) {
    auto result = c.decode(c.bytes);
    if (c.expected.empty()) {
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
        return;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    // The pixel count is checked first, so the loop below stays inside the raster.
    ASSERT_EQ(std::size_t{result->width} * result->height, c.expected.size()) << c.name;
    // Pixel i's channel k is byte 4i + k of the raster.
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(int{result->pixels[4 * i + k]}, c.expected[i][k]) << c.name << ": pixel " << i << " channel " << k;
}

// Each int is cut to a byte, so samples must lie in 0..255; 16-bit samples are given as two bytes,
// high byte first.
Bytes with_samples(const std::string& header, std::initializer_list<int> samples) {
    Bytes b = text(header);
    for (int s : samples) b.push_back(static_cast<std::uint8_t>(s));
    return b;
}

TEST(OwnDecoderRules, PnmFamily) {
    // W is both full intensity and opaque alpha.
    constexpr int W = 255;
    // In the P4 case, 0xA0 is 101 and 0x40 is 010 in the top 3 bits, 1 being black, so the rows
    // are black white black and white black white; the five padding bits of each byte go unread.
    // In the P1 case the comment ends right after "1", and "01" gives two pixels.
    const SmallCase cases[] = {
        // round(v * 255 / 1000): 2 -> 0.51 -> 1, 998 -> 254.49 -> 254, 500 -> 127.5 -> 128
        {"P2 with maxval 1000", decode_pnm, text("P2 3 1 1000 2 998 500\n"), {{1, 1, 1, W}, {254, 254, 254, W}, {128, 128, 128, W}}, ""},
        {"P1 with comments and digits run together", decode_pnm, text("P1\n# a comment\n3 # width\n1\n1#x\n01"),
         {{0, 0, 0, W}, {W, W, W, W}, {0, 0, 0, W}}, ""},
        {"P4 rows padded to a byte", decode_pnm, with_samples("P4 3 2\n", {0xA0, 0x40}),
         {{0, 0, 0, W}, {W, W, W, W}, {0, 0, 0, W}, {W, W, W, W}, {0, 0, 0, W}, {W, W, W, W}}, ""},
        // (v * 255 + 32767) / 65535: 128 -> 0, 129 -> 1, 65535 -> 255
        {"P5 16-bit rounding", decode_pnm, with_samples("P5 3 1 65535\n", {0, 128, 0, 129, 255, 255}),
         {{0, 0, 0, W}, {1, 1, 1, W}, {W, W, W, W}}, ""},
        {"P6 with maxval 1", decode_pnm, with_samples("P6 1 1 1\n", {1, 0, 1}), {{W, 0, W, W}}, ""},
        {"P3 with a comment after the magic", decode_pnm, text("P3#c\n1 1 255\n10 20 30\n"), {{10, 20, 30, W}}, ""},
        {"PAM black and white: 1 is white", decode_pnm,
         with_samples("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0, 1}),
         {{0, 0, 0, W}, {W, W, W, W}}, ""},
        {"PAM grey and alpha without a tuple type", decode_pnm,
         with_samples("P7\n# no TUPLTYPE\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n", {90, 30}), {{90, 90, 90, 30}}, ""},
        {"PAM RGB_ALPHA 16-bit", decode_pnm,
         with_samples("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {0xFF, 0xFF, 0, 0x81, 0x80, 0, 0, 0}),
         {{W, 1, 128, 0}}, ""},
        {"P6 cut short", decode_pnm, with_samples("P6 2 2 255\n", {1, 2}), {}, "PPM picture is cut short: 2 of 12 bytes of pixels"},
        {"P3 sample above maxval", decode_pnm, text("P3 1 1 100 1 2 101\n"), {}, "above the maxval 100"},
        {"P2 text in the samples", decode_pnm, text("P2 2 1 255 7 x\n"), {}, "is not a number"},
        {"P5 maxval 0", decode_pnm, lit("P5 1 1 0\n\x00"), {}, "is not between 1 and 65535"},
        {"P6 maxval 65536", decode_pnm, text("P6 1 1 65536\n"), {}, "is not between 1 and 65535"},
        {"PAM depth against tuple type", decode_pnm, text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
         {}, "does not match"},
        {"PAM without ENDHDR", decode_pnm, text("P7\nWIDTH 1\nHEIGHT 1\n"), {}, "has no ENDHDR"},
        {"P8", decode_pnm, text("P8 1 1 255\n"), {}, "magic number"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

TEST(OwnDecoderRules, FarbfeldScalesEachSampleToEightBits) {
    // 2 x 1 pixels: the eight 16-bit samples below are both pixels' RGBA, written big-endian.
    Bytes b = farbfeld_header(2, 1);
    // 0x0080 -> 0, 0x0081 -> 1, 0x7FFF -> 127, 0x8000 -> 128, 0x00FF -> 1, 0xFF00 -> 254, 0xFFFF -> 255
    for (std::uint32_t v : {0x0000u, 0x0080u, 0x0081u, 0x7FFFu, 0x8000u, 0x00FFu, 0xFF00u, 0xFFFFu}) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    }
    // The same rounding as for 16-bit PNM: 0x00FF (255) gives (65025 + 32767) / 65535 = 1, and
    // 0xFF00 gives 254.
    check_small({"farbfeld", decode_farbfeld, b, {{0, 0, 1, 127}, {128, 1, 254, 255}}, ""});
    // Two pixels of 8 bytes need 16; one byte less must fail with that count.
    check_small({"farbfeld cut short", decode_farbfeld, Bytes(b.begin(), b.end() - 1), {}, "15 of 16 bytes of pixels"});
}

TEST(OwnDecoderRules, BmpDetails) {
    // W is both full intensity and opaque alpha.
    constexpr int W = 255;
    // 2 x 2 pixels of 16 bits, 5:5:5 without bit fields, rows bottom-up: red, green; blue, (16, 16, 16).
    Bytes rgb555 = bmp_file(dib_header(2, 2, 16));
    // 0x7C00 is all red, 0x03E0 all green, 0x001F all blue, and 0x4210 is 16 in each 5-bit field,
    // which gives 132. Rows of 4 bytes need no padding; the first row in the file is the bottom
    // one.
    for (std::uint32_t px : {0x7C00u, 0x03E0u, 0x001Fu, 0x4210u}) append_le16(rgb555, px);

    // 32 bits, no alpha mask in a 40-byte header: the fourth byte is not alpha.
    Bytes rgb32 = bmp_file(dib_header(1, 1, 32));
    // Bytes are blue, green, red and a fourth byte of 0, which must not make the pixel
    // transparent.
    rgb32.insert(rgb32.end(), {30, 20, 10, 0});

    // RLE8: a run, a pen move over two pixels, a literal run of three, end of row, end of picture.
    Bytes rle8 = bmp_file(cat(dib_header(5, 2, 8, 1), [] {
        Bytes palette;
        // Palette entries are stored blue, green, red, 0, so 0x0A0B0C is red 10, green 11, blue
        // 12, and entry 0 is (0, 0, 1).
        for (std::uint32_t c : {0x000001u, 0x0A0B0Cu, 0x141516u, 0x1E1F20u}) append_le32(palette, c);
        return palette;
    }()));
    // Byte 46 is the DIB's colours-used field (14 + 32), telling the decoder the palette has 4
    // entries.
    rle8[46] = 4;  // colours used
    // Decoded as: run of 2 of colour 1; escape 0, 2 moves the pen by (2, 0); run of 1 of colour 2;
    // 0, 0 ends the row; escape 0, 3 gives the literals 3, 2, 1 and a pad byte to an even length;
    // 0, 1 ends the picture.
    rle8.insert(rle8.end(), {2, 1, 0, 2, 2, 0, 1, 2, 0, 0, 0, 3, 3, 2, 1, 0, 0, 1});

    // A 52-byte header with alpha bit fields: three masks in the header, the alpha mask after it.
    auto header52 = [](std::int32_t h) {
        // Compression 6 asks for alpha bit fields. Setting the size byte to 52 makes this header
        // 52 bytes once the three masks are appended.
        Bytes d = dib_header(1, h, 32, 6);
        d[0] = 52;
        for (std::uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu}) append_le32(d, m);
        return d;
    };
    // With the alpha mask after it, the DIB is 56 bytes. Stored as 30 20 10 80, the pixel
    // 0x80102030 is blue 48, green 32, red 16 and alpha 128.
    Bytes alpha52 = header52(1);
    append_le32(alpha52, 0xFF000000);
    alpha52 = bmp_file(alpha52);
    append_le32(alpha52, 0x80102030);
    // Here the pixel offset says 66, but compression 6 wants the alpha mask at bytes 52 to 55 of
    // the DIB, so the pixels start inside what the header claims.
    Bytes pixel_in_mask = bmp_file(header52(1));
    append_le32(pixel_in_mask, 0x80102030);

    // In the ICO case the entry's DIB has height 2 because an icon's DIB counts its colour and
    // mask rows together. The "cut short" case needs 4 rows of 12 bytes, 48 in all, but holds 20.
    const SmallCase cases[] = {
        {"52-byte header, alpha mask after it", decode_bmp, alpha52, {{16, 32, 48, 128}}, ""},
        {"52-byte header, nothing after it", decode_bmp, bmp_file(header52(1)), {}, "BMP picture is cut short: 52 of 56 bytes of its header"},
        {"52-byte header, pixels where the alpha mask goes", decode_bmp, pixel_in_mask, {}, "the pixel data starts inside the header"},
        {"ICO entry, 52-byte header, nothing after it", decode_ico, ico_file(header52(2)), {}, "ICO picture is cut short: 52 of 56 bytes of its header"},
        {"16 bits 5:5:5", decode_bmp, rgb555, {{0, 0, W, W}, {132, 132, 132, W}, {W, 0, 0, W}, {0, W, 0, W}}, ""},
        {"32 bits without an alpha mask", decode_bmp, rgb32, {{10, 20, 30, W}}, ""},
        // Bottom row: colour 1, 1, then two passed-over pixels (colour 0), then colour 2.
        // Top row: literal 3, 2, 1, then nothing more: colour 0.
        {"RLE8 escapes", decode_bmp, rle8,
         {{30, 31, 32, W}, {20, 21, 22, W}, {10, 11, 12, W}, {0, 0, 1, W}, {0, 0, 1, W},
          {10, 11, 12, W}, {10, 11, 12, W}, {0, 0, 1, W}, {0, 0, 1, W}, {20, 21, 22, W}},
         ""},
        {"RLE8 without its end", decode_bmp, Bytes(rle8.begin(), rle8.end() - 4), {}, "ends before the end-of-picture mark"},
        {"no BM", decode_bmp, text("BA0000000000000000"), {}, "does not start with \"BM\""},
        {"OS/2 2.x header", decode_bmp, bmp_file([] { Bytes d; append_le32(d, 64); d.resize(64); return d; }()), {}, "header of 64 bytes"},
        {"JPEG inside", decode_bmp, bmp_file(dib_header(1, 1, 24, 4)), {}, "JPEG compression"},
        {"cut short", decode_bmp, cat(bmp_file(dib_header(4, 4, 24)), Bytes(20, 0)), {}, "BMP picture is cut short: 20 of 48 bytes of pixels"},
        {"negative width", decode_bmp, bmp_file(dib_header(-4, 4, 24)), {}, "the width is negative"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

// The V5 carrier's output must not change when its compression says plain RGB, and it must still
// show some transparency, so the V5 header's alpha mask is honoured without bit-field compression.
TEST(OwnDecoderRules, BmpV5AlphaMaskCountsWithoutBitFields) {
    // The V5 carrier with bit fields, relabelled as plain 32-bit RGB: its alpha mask still applies.
    const Bytes original = ts::read_bytes(carrier("bmp-v5-bitfields32.bmp"));
    Bytes relabelled = original;
    // Byte 30 of the file is the DIB's compression field (14 + 16); 3 means bit fields.
    ASSERT_EQ(relabelled[30], 3);  // compression
    relabelled[30] = 0;
    auto a = decode_bmp(original), b = decode_bmp(relabelled);
    // Both copies must decode before their pixels are compared.
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->pixels.size(), b->pixels.size());
    EXPECT_TRUE(std::equal(a->pixels.data(), a->pixels.data() + a->pixels.size(), b->pixels.data()));
    bool some_transparent = false;
    // Alpha is every fourth byte, starting at byte 3.
    for (std::size_t i = 3; i < b->pixels.size(); i += 4) some_transparent |= b->pixels[i] < 255;
    EXPECT_TRUE(some_transparent);
}

// Descriptor bit 0x10 asks for rows stored right to left. ImageMagick's reading of the very same
// changed file is the reference.
TEST(OwnDecoderRules, TgaRowsRightToLeftAreMirrored) {
    Bytes bytes = ts::read_bytes(carrier("tga-rgb24.tga"));
    // Byte 17 is the descriptor; only bit 0x10 is added, so the carrier's other descriptor bits
    // stay as they are.
    bytes[17] |= 0x10;
    auto decoded = decode_tga(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ts::TempDir dir;
    // ImageMagick reads a file, so the changed bytes are written to a temporary one.
    ts::write_bytes(dir / "rtl.tga", bytes);
    expect_matches(*decoded, magick(dir / "rtl.tga"), "right to left");
}

TEST(OwnDecoderRules, TgaHeaders) {
    // A colour-mapped header (map type 1, image type 1) whose map starts at entry 5 and holds 2
    // entries of 24 bits, for a 1 x 1 picture of 8-bit indexes.
    Bytes mapped_from_5 = {0, 1, 1, 5, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0};
    // 7 more bytes: the two 3-byte map entries and the one pixel's index.
    mapped_from_5.resize(mapped_from_5.size() + 7, 0);
    // In the grey case the type is 3 (grey) with 16 bits per pixel, and descriptor 0x28 means
    // top-left rows with 8 alpha bits, so the bytes 77, 99 are grey 77 and alpha 99. In the last
    // case 0x82 is a run packet repeating the colour 1, 2, 3 three times, one pixel short of the 4
    // the picture needs.
    const SmallCase cases[] = {
        {"grey 16 bits is grey and alpha", decode_tga, with_samples("", {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 16, 0x28, 77, 99}),
         {{77, 77, 77, 99}}, ""},
        {"colour map from entry 5", decode_tga, mapped_from_5, {}, "colour map starts at entry 5"},
        {"image type 32", decode_tga, tga_header(1, 1, 32), {}, "image type 32"},
        {"cut short", decode_tga, cat(tga_header(2, 2), Bytes(11, 0)), {}, "TGA picture is cut short: 11 of 12 bytes of pixels"},
        {"run-length packets cut short", decode_tga, cat(tga_header(4, 1, 10), Bytes{0x82, 1, 2, 3}), {}, "stops after 3 of 4 pixels"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

// The DDS carriers' surfaces, wrapped in a DX10 header, decode as before.
Bytes dx10_wrapped(const Bytes& legacy, std::uint32_t dxgi_format, bool swap_red_blue = false) {
    Bytes b(legacy.begin(), legacy.begin() + 128);
    // Pixel-format flags 0x4, little-endian, say only that the four-character code is valid.
    b[80] = 0x4, b[81] = b[82] = b[83] = 0;
    std::memcpy(b.data() + 84, "DX10", 4);
    std::memset(b.data() + 88, 0, 20);
    append_le32(b, dxgi_format);
    append_le32(b, 3);  // a 2D texture
    append_le32(b, 0);
    append_le32(b, 1);
    append_le32(b, 0);
    Bytes data(legacy.begin() + 128, legacy.end());
    if (swap_red_blue)
        for (std::size_t i = 0; i + 4 <= data.size(); i += 4) std::swap(data[i], data[i + 2]);
    return cat(b, data);
}

TEST(OwnDecoderRules, DdsDx10Headers) {
    struct Case {
        const char* legacy;
        std::uint32_t format;
        bool swap;
    };
    // DXGI formats 71, 74 and 77 are BC1, BC2 and BC3, the same blocks as DXT1, DXT3 and DXT5. 87
    // is B8G8R8A8, the legacy surface's byte order; 28 is R8G8B8A8, so that case swaps red and
    // blue in the data.
    for (const Case& c : {Case{"dds-dxt1.dds", 71, false}, Case{"dds-dxt3.dds", 74, false}, Case{"dds-dxt5.DDS", 77, false},
                          Case{"dds-a8r8g8b8.dds", 87, false}, Case{"dds-a8r8g8b8.dds", 28, true}}) {
        const Bytes legacy = ts::read_bytes(carrier(c.legacy));
        // The legacy file and its DX10 copy must give the same pixels.
        auto a = decode_dds(legacy), b = decode_dds(dx10_wrapped(legacy, c.format, c.swap));
        ASSERT_TRUE(a.ok() && b.ok()) << c.legacy << " as DXGI " << c.format;
        ASSERT_EQ(a->pixels.size(), b->pixels.size());
        EXPECT_TRUE(std::equal(a->pixels.data(), a->pixels.data() + a->pixels.size(), b->pixels.data()))
            << c.legacy << " as DXGI " << c.format;
    }
    // Format 98 is BC7, which the decoder refuses with this exact message.
    auto bc7 = decode_dds(dx10_wrapped(ts::read_bytes(carrier("dds-dxt5.DDS")), 98));
    ASSERT_FALSE(bc7.ok());
    EXPECT_EQ(bc7.error().message, "DDS picture is in DXGI format 98, which cannot be opened");
}

TEST(OwnDecoderRules, DdsLuminanceAndShortData) {
    // W is both full intensity and opaque alpha.
    constexpr int W = 255;
    // Flags 0x20000 mark luminance and 0x20001 luminance with alpha; 0x40 marks RGB masks. The
    // R5G6B5 pixel is the bytes E0 07, i.e. 0x07E0, all green. A DXT1 picture of 5 x 5 needs 2 x 2
    // blocks of 8 bytes, 32 in all.
    const SmallCase cases[] = {
        {"L8", decode_dds, cat(dds_header(2, 1, "\0\0\0\0", 8, {0xFF, 0, 0, 0}, 0x20000), {40, 200}), {{40, 40, 40, W}, {200, 200, 200, W}}, ""},
        {"A8L8", decode_dds, cat(dds_header(1, 1, "\0\0\0\0", 16, {0xFF, 0, 0, 0xFF00}, 0x20001), {40, 7}), {{40, 40, 40, 7}}, ""},
        {"R5G6B5", decode_dds, cat(dds_header(1, 1, "\0\0\0\0", 16, {0xF800, 0x07E0, 0x001F, 0}, 0x40), {0xE0, 0x07}), {{0, W, 0, W}}, ""},
        {"DXT1 of 5 x 5 pixels needs 4 blocks", decode_dds, cat(dds_header(5, 5, "DXT1"), Bytes(24, 0)), {}, "24 of 32 bytes of pixels"},
        {"DXT2", decode_dds, dds_header(4, 4, "DXT2"), {}, "format DXT2"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

TEST(OwnDecoderRules, HdrStreamsThatWouldTrapTheLibrary) {
    const Bytes original = ts::read_bytes(carrier("hdr-rgb.hdr"));
    // The carrier's header lies within its first 200 bytes, so the file must be longer than that.
    const std::string header(original.begin(), original.begin() + 200);
    // The pixels begin right after the resolution line, so the carrier is 64 pixels wide.
    const std::size_t data = header.find("+X 64\n") + 6;
    // A run-length row starts with the bytes 2, 2 and the width, so the first packet is at data +
    // 4.
    ASSERT_EQ(original[data], 2);

    Bytes empty_packet = original;
    // A count of 0 is neither a run nor a literal.
    empty_packet[data + 4] = 0;  // the first packet of the first row: a length of zero
    Bytes mixed = original;
    // The second row's start marks it as flat while the first is encoded.
    auto first = decode_hdr(original);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Walks the first row to find where the second one starts: each of its four channels covers 64
    // pixels. A count above 128 is a run of count - 128 copies of the one byte after it; any other
    // count is followed by that many literal bytes.
    std::size_t pos = data + 4;
    for (int channel = 0; channel < 4; ++channel)
        for (std::size_t x = 0; x < 64;) {
            const std::uint8_t n = original[pos++];
            if (n > 128) x += n - 128u, pos += 1;
            else x += n, pos += n;
        }
    // The second row must start like the first, with 2.
    ASSERT_EQ(original[pos], 2);
    // With 200 as its first byte the second row no longer starts like a run-length row, while the
    // first one does.
    mixed[pos] = 200;

    // The header up to the pixels, with its "-Y 48" (exactly 5 characters) turned into "+Y 48".
    std::string bottom_up = header.substr(0, data);
    bottom_up.replace(bottom_up.find("-Y 48"), 5, "+Y 48");

    // The last case's second pixel is 0xFF at exponent 0x89, 510 in all, which clamps to 255; its
    // other two mantissas are 0. That file starts with "#?RGBE" rather than "#?RADIANCE".
    const SmallCase cases[] = {
        {"a packet of length zero", decode_hdr, empty_packet, {}, "row 1 of 48 has an empty packet"},
        {"flat and encoded rows mixed", decode_hdr, mixed, {}, "row 2 of 48 is not run-length encoded"},
        {"rows bottom to top", decode_hdr, cat(text(bottom_up), Bytes(original.begin() + static_cast<std::ptrdiff_t>(data), original.end())),
         {}, "only \"-Y height +X width\""},
        {"no FORMAT line", decode_hdr, text("#?RADIANCE\n\n-Y 1 +X 1\n\x80\x80\x80\x81"), {}, "FORMAT=32-bit_rle_rgbe"},
        {"XYZ samples", decode_hdr, text("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n"), {}, "32-bit_rle_xyze"},
        // A sample is m * 2^(e - 136): 0x80, 0x40, 0x01 at e = 0x80 are 0.5, 0.25, 1/256 -> 128, 64, 1;
        // 0xFF at e = 0x89 is 510, clamped to 1 -> 255.
        {"flat samples", decode_hdr, lit("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n\x80\x40\x01\x80\xFF\x00\x00\x89"),
         {{128, 64, 1, 255}, {255, 0, 0, 255}}, ""},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

TEST(OwnDecoderRules, QoiStreams) {
    // W is both full intensity and opaque alpha.
    constexpr int W = 255;
    // QOI's end mark: seven zero bytes and a 1.
    const Bytes end = {0, 0, 0, 0, 0, 0, 0, 1};
    // RGB, a difference, a luma change, an index hit, a run.
    const Bytes ops = {0xFE, 100, 150, 200, 0x40 | 3 << 4 | 2 << 2 | 1, 0x80 | 40, 0x8F, 0, 0xC1};
    // Further cases: 0xC5 is a run of 6 in a 2-pixel picture; "no end mark" has eight zero bytes
    // where the mark's last byte should be 1; 0xFF starts an RGBA chunk that needs four more bytes
    // but gets two; and byte 12 of the header is the channel count.
    const SmallCase cases[] = {
        {"every chunk", decode_qoi, cat(cat(qoi_header(6, 1), ops), end),
         // diff: +1, 0, -1; luma: green +8, red 8 - 8 + 8 = +8, blue 8 - 8 + 15 = +15;
         // index 0 holds nothing yet: (0, 0, 0, 0); then two of it.
         {{100, 150, 200, W}, {101, 150, 199, W}, {109, 158, 214, W}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         ""},
        {"a run past the last pixel", decode_qoi, cat(cat(qoi_header(2, 1), {0xC5}), end), {}, "run goes past the last pixel"},
        {"no end mark", decode_qoi, cat(qoi_header(1, 1), {0xFE, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}), {}, "end mark"},
        {"chunk cut short", decode_qoi, cat(qoi_header(1, 1), {0xFF, 1, 2}), {}, "stops after 0 of 1 pixels"},
        {"five channels", decode_qoi, [] { Bytes b = qoi_header(1, 1); b[12] = 5; return b; }(), {}, "5 channels"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

TEST(OwnDecoderRules, IcoPicksTheLargestEntry) {
    // Two DIB entries, 1 x 1 and 2 x 1; the directory lists the small one first.
    auto dib = [](std::int32_t w, std::uint8_t red) {
        Bytes d = dib_header(w, 2, 32);
        for (int i = 0; i < w; ++i) d.insert(d.end(), {0, 0, red, 255});
        append_le32(d, 0);  // the AND mask's row
        return d;
    };
    const Bytes small = dib(1, 10), large = dib(2, 20);
    Bytes b;
    append_le16(b, 0);
    append_le16(b, 1);
    append_le16(b, 2);
    // The pictures start after the 6-byte directory and its two 16-byte entries, at byte 38.
    const std::uint32_t start = 6 + 32;
    // Pointers to the entries keep the tuples small; the second picture's offset is the first
    // one's end.
    for (auto [w, entry, offset] : {std::tuple{1, &small, start}, std::tuple{2, &large, start + static_cast<std::uint32_t>(small.size())}}) {
        // Entry bytes: width w, height 1, no colour count, reserved 0.
        b.insert(b.end(), {static_cast<std::uint8_t>(w), 1, 0, 0});
        append_le16(b, 1);
        append_le16(b, 32);
        append_le32(b, static_cast<std::uint32_t>(entry->size()));
        append_le32(b, offset);
    }
    b = cat(cat(b, small), large);
    // The two-pixel entry, listed second, must win. Dropping the last byte makes the second
    // picture run past the file's end; a count of 0 and an icon type of 7 must each be refused.
    const SmallCase cases[] = {
        {"largest", decode_ico, b, {{20, 0, 0, 255}, {20, 0, 0, 255}}, ""},
        {"an entry past the end", decode_ico, Bytes(b.begin(), b.end() - 1), {}, "ICO picture is cut short: picture 2 ends"},
        {"no entries", decode_ico, Bytes{0, 0, 1, 0, 0, 0}, {}, "holds no pictures"},
        {"not an icon", decode_ico, Bytes{0, 0, 7, 0, 1, 0}, {}, "icon directory"},
    };
    // Every case runs through the same check.
    for (const SmallCase& c : cases) check_small(c);
}

// ---------------------------------------------------------------------------------------------
// Damage: cut and flipped copies of the carriers fail cleanly, or decode to a whole raster.

struct DamageCase {
    // A carrier to be cut and damaged; it must also be a carrier that decodes intact.
    const char* file;
    // The last cut takes this many bytes off the end: 1 for most, more where the last bytes are
    // marks the picture can do without, 0 (no such cut) for ASCII files, whose last digits can go
    // unnoticed.
    std::size_t last_cut = 1;
};

// Files of every decoder, including run-length, palette, mipmap and masked variants.
const DamageCase DAMAGED[] = {
    {"tga-rgb24.tga"},     {"tga-rle24.TGA"},        {"tga-palette-rle.tga"}, {"bmp-v5-24.bmp"},
    {"bmp-rle8.bmp", 4},   {"bmp-rle4.bmp"},         {"bmp-pal4.bmp"},        {"bmp-core8.bmp"},
    {"bmp-argb1555.bmp"},  {"dds-dxt1.dds"},         {"dds-dxt5.DDS"},        {"dds-a8r8g8b8.dds"},
    {"ico-png256.ico"},    {"ico-pal8-mask.ico"},    {"hdr-rgb.hdr"},         {"hdr-flat.hdr"},
    {"hdr-bright.hdr"},    {"ppm-binary.ppm"},       {"ppm-16bit.ppm"},       {"pam-rgba.pam"},
    {"pbm-binary-50.pbm"}, {"ff-rgba16.ff"},         {"qoi-rgba.qoi"},        {"ppm-ascii.ppm", 0},
    {"pbm-comments.pbm", 0},
};

// A decode that succeeds must give exactly width · height · 4 bytes; one that fails must give a
// non-empty message.
void expect_clean(const Result<RgbaRaster>& result, const std::string& what) {
    if (result.ok()) {
        EXPECT_EQ(result->pixels.size(), std::size_t{result->width} * result->height * 4) << what;
    } else {
        EXPECT_FALSE(result.error().message.empty()) << what;
    }
}

// Lets gtest print the file's name in failure messages instead of the struct's bytes.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.file; }

class OwnDamage : public testing::TestWithParam<DamageCase> {};

// Each prefix of the carrier must fail and say why, from no bytes at all through the middle of the
// file to the last cut.
TEST_P(OwnDamage, CutCopiesFail) {
    const fs::path path = carrier(GetParam().file);
    const Bytes bytes = ts::read_bytes(path);
    // Cuts at 0 to 40 bytes fall inside or just past the headers; half the file falls among the
    // pixels. Carriers are at least 48 x 48, so every cut here is inside the file.
    std::vector<std::size_t> cuts = {0, 1, 2, 10, 17, 40, bytes.size() / 2};
    // A last_cut of 0 leaves out the near-end cut for ASCII files.
    if (GetParam().last_cut > 0) cuts.push_back(bytes.size() - GetParam().last_cut);
    for (std::size_t cut : cuts) {
        auto result = decode_file(path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_FALSE(result.ok()) << GetParam().file << " cut at " << cut;
        if (!result.ok()) {
            EXPECT_FALSE(result.error().message.empty());
        }
    }
}

// Each chosen byte is once inverted and once zeroed; any outcome is allowed as long as it is clean
// by expect_clean.
TEST_P(OwnDamage, FlippedBytesFailOrDecodeWhole) {
    const fs::path path = carrier(GetParam().file);
    const Bytes bytes = ts::read_bytes(path);
    std::vector<std::size_t> positions;
    // Every one of the first 200 bytes, where the headers and first packets are.
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 200); ++i) positions.push_back(i);
    // 60 positions spread through the whole file, each below its size: for 6100 bytes they are
    // 100, 200, up to 6000. Positions already covered above are simply tested again.
    for (std::size_t i = 1; i <= 60; ++i) positions.push_back(bytes.size() * i / 61);
    for (std::size_t pos : positions) {
        for (int mode = 0; mode < 2; ++mode) {
            Bytes damaged = bytes;
            // Mode 0 flips every bit of the byte; mode 1 sets it to 0.
            damaged[pos] = mode == 0 ? static_cast<std::uint8_t>(~damaged[pos]) : 0;
            expect_clean(decode_file(path, damaged), std::string(GetParam().file) + " at " + std::to_string(pos));
        }
    }
}

// Each test instance gets its name from the carrier's file name through param_name.
std::string damage_name(const testing::TestParamInfo<DamageCase>& info) {
    return testing_support::param_name(info.param.file);
}

// Both damage tests run for each entry of DAMAGED.
INSTANTIATE_TEST_SUITE_P(Carriers, OwnDamage, testing::ValuesIn(DAMAGED), damage_name);

}  // namespace
