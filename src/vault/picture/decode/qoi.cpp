// Our QOI decoder, writing straight into the raster.
//
//    0  4  "qoif"
//    4  4  width, big-endian           8  4  height, big-endian
//   12  1  channels: 3 RGB, 4 RGBA    13  1  colour space: 0 sRGB with linear alpha, 1 all linear
//   14     chunks, then the end mark: seven 0x00 bytes and one 0x01.
//
// The decoder starts from the pixel (0, 0, 0, 255) and a table of 64 zeroed pixels; every pixel
// it makes is stored in the table at (r * 3 + g * 5 + b * 7 + a * 11) % 64. Chunks:
//
//   11111110 r g b       QOI_OP_RGB    new red, green and blue; alpha stays
//   11111111 r g b a     QOI_OP_RGBA   a new pixel
//   00iiiiii             QOI_OP_INDEX  the table's pixel i
//   01rrggbb             QOI_OP_DIFF   each of red, green, blue changes by its two bits - 2
//   10gggggg rrrrbbbb    QOI_OP_LUMA   green changes by g - 32, red by g - 32 + r - 8, blue by
//                                      g - 32 + b - 8
//   11nnnnnn             QOI_OP_RUN    the previous pixel n + 1 times (n up to 61)
//
// Changes wrap around modulo 256. Whatever the channel count says, pixels carry alpha.
#include <algorithm>
#include <array>
#include <string>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

constexpr std::array<std::uint8_t, 8> END_MARK = {0, 0, 0, 0, 0, 0, 0, 1};

using binary::damaged;

std::string cut_short_at(std::uint64_t done, std::uint64_t total) {
    return "QOI picture is cut short: its data stops after " + std::to_string(done) + " of " + std::to_string(total) +
           " pixels";
}

constexpr std::size_t HEADER = 14;

// Reads the header, checks the decode ceiling and checks that the data can
// hold every pixel: the start that decode_qoi and probe_qoi share. Gives the
// raster's size, 0 x 0 when a side is zero.
Result<PictureSize> read_header(FileBytes file) {
    if (file.size() < 4 || file[0] != 'q' || file[1] != 'o' || file[2] != 'i' || file[3] != 'f')
        return fail(damaged("QOI", "it does not start with \"qoif\""));
    if (file.size() < HEADER) return fail(binary::cut_short("QOI", file.size(), HEADER, "bytes of its header"));
    const std::uint32_t width = load_be32(file.data() + 4), height = load_be32(file.data() + 8);
    const std::uint8_t channels = file[12], colour_space = file[13];
    if (channels != 3 && channels != 4) return fail(damaged("QOI", "it has " + std::to_string(channels) + " channels"));
    if (colour_space > 1) return fail(damaged("QOI", "its colour space is " + std::to_string(colour_space)));
    if (auto too_big = check_decode_size("QOI", width, height)) return *too_big;

    const std::uint64_t total = std::uint64_t{width} * height;
    // No chunk covers more than 62 pixels: a file too short for its size fails before the raster is made.
    constexpr std::uint64_t MOST_PIXELS_PER_BYTE = 62;
    if ((file.size() - HEADER) * MOST_PIXELS_PER_BYTE < total)
        return fail("QOI picture is cut short: " + std::to_string(file.size() - HEADER) + " bytes of data cannot hold " +
                    std::to_string(total) + " pixels");
    if (total == 0) return PictureSize{};
    return PictureSize{width, height};
}

}  // namespace

Result<PictureSize> probe_qoi(FileBytes file) { return read_header(file); }

Result<RgbaRaster> decode_qoi(FileBytes file) {
    const auto size = read_header(file);
    if (!size) return size.error();
    RgbaRaster raster(size->width, size->height);
    const std::uint64_t total = std::uint64_t{raster.width} * raster.height;
    std::array<Pixel, 64> seen;
    seen.fill(Pixel{0, 0, 0, 0});  // zeroed, alpha too
    Pixel px;
    std::size_t pos = HEADER;
    std::uint8_t* out = raster.pixels.data();
    auto cut = [&](std::uint64_t done) { return fail(cut_short_at(done, total)); };
    for (std::uint64_t done = 0; done < total;) {
        if (pos >= file.size()) return cut(done);
        const std::uint8_t op = file[pos++];
        std::uint64_t run = 1;
        auto need = [&](std::size_t n) { return file.size() - pos >= n; };
        if (op == 0xFE) {
            if (!need(3)) return cut(done);
            px.r = file[pos], px.g = file[pos + 1], px.b = file[pos + 2];
            pos += 3;
        } else if (op == 0xFF) {
            if (!need(4)) return cut(done);
            px.r = file[pos], px.g = file[pos + 1], px.b = file[pos + 2], px.a = file[pos + 3];
            pos += 4;
        } else {
            switch (op >> 6) {
            case 0: px = seen[op & 63]; break;
            case 1:
                px.r = static_cast<std::uint8_t>(px.r + ((op >> 4) & 3) - 2);
                px.g = static_cast<std::uint8_t>(px.g + ((op >> 2) & 3) - 2);
                px.b = static_cast<std::uint8_t>(px.b + (op & 3) - 2);
                break;
            case 2: {
                if (!need(1)) return cut(done);
                const std::uint8_t second = file[pos++];
                const int green = (op & 63) - 32;
                px.r = static_cast<std::uint8_t>(px.r + green - 8 + (second >> 4));
                px.g = static_cast<std::uint8_t>(px.g + green);
                px.b = static_cast<std::uint8_t>(px.b + green - 8 + (second & 15));
                break;
            }
            default:
                run = (op & 63) + 1u;
                if (run > total - done) return fail(damaged("QOI", "a run goes past the last pixel"));
            }
        }
        seen[static_cast<std::size_t>(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64] = px;
        for (std::uint64_t i = 0; i < run; ++i, out += 4) {
            out[0] = px.r;
            out[1] = px.g;
            out[2] = px.b;
            out[3] = px.a;
        }
        done += run;
    }
    if (file.size() - pos < END_MARK.size() || !std::equal(END_MARK.begin(), END_MARK.end(), file.begin() + static_cast<std::ptrdiff_t>(pos)))
        return fail(damaged("QOI", "its data does not end with the end mark"));
    return raster;
}

}  // namespace orrelin
