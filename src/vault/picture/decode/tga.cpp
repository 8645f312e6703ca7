// TGA pictures, decoded by stb_image behind our own header checks.
//
//    0  1  length of the ID field that follows the header
//    1  1  colour map type: 0 none, 1 present
//    2  1  image type: 1 colour-mapped, 2 truecolour, 3 grey; 9, 10, 11 the same run-length encoded
//    3  2  first colour map entry     5  2  colour map length     7  1  bits per colour map entry
//    8  2  x origin                  10  2  y origin
//   12  2  width                     14  2  height
//   16  1  bits per pixel (of an index, for colour-mapped pictures)
//   17  1  descriptor: bits 0-3 alpha bits, bit 4 rows right to left, bit 5 rows top to bottom
//   18     ID field, colour map, then the pixels: rows from the bottom unless bit 5 is set.
//          A run-length packet is one byte, n = (byte & 127) + 1: with the top bit set one
//          pixel follows, repeated n times; without it n pixels follow.
//
// Little-endian throughout; pixels of 24 and 32 bits are blue, green, red (alpha); of 15 and 16
// bits, 5 bits each of red, green, blue from the top.
//
// stb_image does not look for the end of the data: a cut picture comes back filled with what
// memory held. So we find where the pixels end, from the header and the run-length packets,
// before stb sees the bytes, and hand it exactly those.
#include <climits>
#include <memory>
#include <string>

#include <stb_image.h>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

struct Header {
    std::uint32_t width = 0, height = 0;
    bool mapped = false, rle = false, grey = false;
    bool right_to_left = false;
    std::size_t pixel_bytes = 0;  // bytes of one stored pixel or index
    int channels = 0;             // what stb gives back: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::size_t data_start = 0;
    std::size_t data_end = 0;  // where the pixel data ends, found by read_header
};

using binary::damaged;

// stb's channel count for stored pixels of `bits` (15 and 16-bit colours come back as RGB).
int channels_for(unsigned bits, bool grey) {
    switch (bits) {
    case 8: return grey ? 1 : 0;
    case 16: return grey ? 2 : 3;
    case 15: return grey ? 0 : 3;  // NOLINT(bugprone-branch-clone): a case a depth
    case 24: return grey ? 0 : 3;
    case 32: return grey ? 0 : 4;
    default: return 0;
    }
}

Result<Header> parse(FileBytes file) {
    constexpr std::size_t HEADER = 18;
    if (file.size() < HEADER) return fail(binary::cut_short("TGA", file.size(), HEADER, "bytes of its header"));
    const std::uint8_t* h = file.data();
    Header t;
    const unsigned map_type = h[1], image_type = h[2];
    const unsigned map_first = load_le16(h + 3), map_length = load_le16(h + 5), map_bits = h[7];
    t.width = load_le16(h + 12);
    t.height = load_le16(h + 14);
    const unsigned bits = h[16];
    t.right_to_left = (h[17] & 0x10) != 0;
    t.rle = image_type >= 9;
    const unsigned kind = image_type & 7;
    if (map_type > 1 || (image_type != 1 && image_type != 2 && image_type != 3 && image_type != 9 &&
                         image_type != 10 && image_type != 11))
        return fail(damaged("TGA", "it is not a colour-mapped, truecolour or grey picture (image type " +
                                       std::to_string(image_type) + ")"));
    t.mapped = kind == 1;
    t.grey = kind == 3;
    if (t.mapped != (map_type == 1))
        return fail(damaged("TGA", t.mapped ? "a colour-mapped picture without a colour map"
                                            : "a colour map beside a picture that does not use one"));

    std::size_t map_bytes = 0;
    if (t.mapped) {
        if (bits != 8 && bits != 16) return fail(damaged("TGA", "colour indexes of " + std::to_string(bits) + " bits"));
        if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32)
            return fail(damaged("TGA", "colour map entries of " + std::to_string(map_bits) + " bits"));
        if (map_length == 0) return fail(damaged("TGA", "the colour map is empty"));
        // stb reads such a map from the wrong place; no writer we know makes one.
        if (map_first != 0) return fail("TGA picture's colour map starts at entry " + std::to_string(map_first) +
                                        ", which cannot be opened");
        t.channels = channels_for(map_bits, false);
        map_bytes = std::size_t{map_length} * ((map_bits + 7) / 8);
    } else {
        t.channels = channels_for(bits, t.grey);
        if (t.channels == 0)
            return fail(damaged(
                "TGA", std::string(t.grey ? "grey" : "truecolour") + " pixels of " + std::to_string(bits) + " bits"));
    }
    t.pixel_bytes = (bits + 7) / 8;
    t.data_start = HEADER + h[0] + map_bytes;
    if (file.size() < t.data_start)
        return fail(binary::cut_short("TGA", file.size(), t.data_start, "bytes of its header and colour map"));
    return t;
}

// Where the pixel data ends, or an error when the file stops before it.
Result<std::size_t> data_end(const Header& t, FileBytes file) {
    const std::uint64_t pixels = std::uint64_t{t.width} * t.height;
    const std::size_t available = file.size() - t.data_start;
    if (!t.rle) {
        const std::uint64_t need = pixels * t.pixel_bytes;
        if (available < need) return fail(binary::cut_short("TGA", available, need));
        return t.data_start + static_cast<std::size_t>(need);
    }
    std::size_t pos = t.data_start;
    for (std::uint64_t done = 0; done < pixels;) {
        if (pos >= file.size())
            return fail("TGA picture is cut short: its run-length data stops after " + std::to_string(done) + " of " +
                        std::to_string(pixels) + " pixels");
        const std::uint8_t packet = file[pos++];
        const std::size_t count = (packet & 127u) + 1;
        const std::size_t bytes = (packet & 0x80) ? t.pixel_bytes : count * t.pixel_bytes;
        if (file.size() - pos < bytes)
            return fail("TGA picture is cut short: its run-length data stops after " + std::to_string(done) + " of " +
                        std::to_string(pixels) + " pixels");
        pos += bytes;
        done += count;
    }
    return pos;
}

bool empty(const Header& t) { return t.width == 0 || t.height == 0; }

// Parses the header, checks the decode ceiling and finds where the pixels
// end: every check decode_tga makes before stb sees the bytes, which
// probe_tga makes too. For a run-length picture that walks its packets,
// reading a byte of each and no pixel.
Result<Header> read_header(FileBytes file) {
    auto header = parse(file);
    if (!header) return header;
    Header& t = *header;
    // stb keeps its own copy of the picture, one byte per channel.
    if (auto too_big = check_decode_size("TGA", t.width, t.height, static_cast<std::uint64_t>(t.channels)))
        return *too_big;
    if (empty(t)) return header;
    auto end = data_end(t, file);
    if (!end) return std::move(end).error();
    if (*end > INT_MAX) return fail("TGA picture is too large to open");
    t.data_end = *end;
    return header;
}

}  // namespace

Result<PictureSize> probe_tga(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    if (empty(*header)) return PictureSize{};
    return PictureSize{header->width, header->height};
}

Result<RgbaRaster> decode_tga(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    const Header& t = *header;
    if (empty(t)) return RgbaRaster(0, 0);

    int w = 0, h = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(t.data_end), &w, &h, &channels, 0), stbi_image_free);
    if (!pixels) return fail(damaged("TGA", stbi_failure_reason()));
    if (static_cast<std::uint32_t>(w) != t.width || static_cast<std::uint32_t>(h) != t.height || channels != t.channels)
        return fail(damaged("TGA", "the decoder read another size than the header says"));

    RgbaRaster raster(t.width, t.height);
    const auto n = static_cast<std::size_t>(channels);
    for (std::uint32_t y = 0; y < t.height; ++y) {
        const stbi_uc* in = pixels.get() + std::size_t{y} * t.width * n;
        std::uint8_t* out = raster.row(y);
        for (std::uint32_t x = 0; x < t.width; ++x, in += n) {
            std::uint8_t* o = out + 4 * (t.right_to_left ? t.width - 1 - x : x);
            o[0] = in[0];
            o[1] = n >= 3 ? in[1] : in[0];
            o[2] = n >= 3 ? in[2] : in[0];
            o[3] = 255;
            if (n == 4) o[3] = in[3];
            if (n == 2) o[3] = in[1];
        }
    }
    return raster;
}

}  // namespace orrelin
