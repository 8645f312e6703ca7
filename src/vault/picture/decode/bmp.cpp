// Our BMP decoder, and its DIB core shared with ICO entries.
//
// A BMP file is a 14-byte file header followed by a DIB:
//
//   file header   0  2  "BM"
//                 2  4  file size (not trusted)
//                10  4  offset of the pixel data from the start of the file
//   DIB header    0  4  header size: 12 (core), 40 (info), 52, 56, 108 (V4), 124 (V5)
//     core        4  2  width            6  2  height (bottom-up)
//                 8  2  planes          10  2  bits per pixel
//     info        4  4  width            8  4  height (negative: rows top-down)
//                12  2  planes          14  2  bits per pixel
//                16  4  compression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
//                32  4  colours used (0: 2^bits for 1, 4 and 8 bits per pixel)
//                40 16  red, green, blue, alpha masks (52-byte headers and up have the first three,
//                       56 and up all four; a 40-byte header with compression 3 or 6 has 12 or
//                       16 bytes of masks after it, a 52-byte one with compression 6 the alpha
//                       mask after it)
//   palette           colours used x 4 bytes blue, green, red, unused (3 bytes each after a core header)
//   pixels            rows of ((width x bits + 31) / 32) x 4 bytes, bottom row first unless the
//                     height is negative; pixels of 16 and 32 bits are little-endian words read
//                     through the masks, 24-bit pixels are blue, green, red.
//
// RLE8 and RLE4 streams are pairs of bytes: (n > 0, c) repeats colour c n times (RLE4: its two
// nibbles in turn); (0, 0) ends a row, (0, 1) ends the picture, (0, 2, dx, dy) moves the pen,
// (0, n >= 3) is followed by n literal colours padded to a 16-bit boundary. Pixels the stream
// skips take palette colour 0.
//
// In an ICO entry the DIB's height counts two pictures: the colour (XOR) picture and, after it,
// a 1-bit AND mask whose set bits are transparent, rows padded to 32 bits.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

using binary::damaged;
using binary::le32s;
using binary::unsupported;

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                        BI_ALPHABITFIELDS = 6;

// One colour channel read through a mask and scaled to 8 bits.
using Channel = binary::MaskChannel;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Dib {
    std::string_view format;  // "BMP" or "ICO", for messages
    std::uint32_t header_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // rows of the colour picture
    bool top_down = false;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    Channel red, green, blue, alpha;
    std::array<Rgba, 256> palette{};
    std::uint64_t masks_end = 0;    // where the header and its masks end, from the DIB's start
    std::uint64_t palette_end = 0;  // where the palette ends
};

// Reads the header, masks and palette; leaves the pixels alone.
Result<Dib> parse_header(FileBytes dib, std::string_view format, bool icon) {
    Dib d;
    d.format = format;
    if (dib.size() < 4) return fail(binary::cut_short(format, dib.size(), 4, "bytes of its header"));
    d.header_size = load_le32(dib.data());
    const std::uint32_t hs = d.header_size;
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124)
        return fail(unsupported(format, "a bitmap header of " + std::to_string(hs) + " bytes"));
    if (dib.size() < hs) return fail(binary::cut_short(format, dib.size(), hs, "bytes of its header"));
    const std::uint8_t* h = dib.data();

    std::int64_t width = 0, height = 0;
    std::uint32_t colours_used = 0;
    std::size_t palette_entry = 4;
    std::size_t masks_end = hs;
    if (hs == 12) {
        width = load_le16(h + 4);
        height = load_le16(h + 6);
        d.bits = load_le16(h + 10);
        palette_entry = 3;
    } else {
        width = le32s(h + 4);
        height = le32s(h + 8);
        d.bits = load_le16(h + 14);
        d.compression = load_le32(h + 16);
        colours_used = load_le32(h + 32);
    }
    if (width < 0) return fail(damaged(format, "the width is negative"));
    if (height < 0) {
        d.top_down = true;
        height = -height;  // an int32 negated fits in int64
    }
    if (icon) height /= 2;  // the AND mask's rows are counted too
    d.width = static_cast<std::uint32_t>(width);
    d.height = static_cast<std::uint32_t>(height);

    switch (d.compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (d.bits != 8) return fail(damaged(format, "RLE8 compression needs 8 bits per pixel"));
        break;
    case BI_RLE4:
        if (d.bits != 4) return fail(damaged(format, "RLE4 compression needs 4 bits per pixel"));
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (d.bits != 16 && d.bits != 32) return fail(damaged(format, "bit fields need 16 or 32 bits per pixel"));
        break;
    case BI_JPEG: return fail(unsupported(format, "JPEG compression"));
    case BI_PNG: return fail(unsupported(format, "PNG compression"));
    default: return fail(unsupported(format, "compression " + std::to_string(d.compression)));
    }
    if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 16 && d.bits != 24 && d.bits != 32)
        return fail(unsupported(format, std::to_string(d.bits) + " bits per pixel"));

    // Masks.
    if (d.bits == 16 && d.compression == BI_RGB) {
        d.red = Channel(0x7C00), d.green = Channel(0x03E0), d.blue = Channel(0x001F);
    } else if (d.bits == 32 && d.compression == BI_RGB) {
        d.red = Channel(0xFF0000), d.green = Channel(0xFF00), d.blue = Channel(0xFF);
        // The fourth byte is alpha in icons; in a bitmap only when a V4 or V5 header says so.
        if (icon) d.alpha = Channel(0xFF000000);
        else if (hs >= 108) d.alpha = Channel(load_le32(h + 52));
    } else if (d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS) {
        const std::size_t count = d.compression == BI_ALPHABITFIELDS ? 4 : 3;
        const std::uint8_t* m = h + 40;
        // The masks a header has no room for follow it (a core header has no compression
        // field): all of them after a 40-byte header, the alpha mask after a 52-byte one.
        masks_end = std::max<std::size_t>(hs, 40 + 4 * count);
        if (dib.size() < masks_end)
            return fail(binary::cut_short(format, dib.size(), masks_end, "bytes of its header"));
        d.red = Channel(load_le32(m)), d.green = Channel(load_le32(m + 4)), d.blue = Channel(load_le32(m + 8));
        if (count == 4 || hs >= 56) d.alpha = Channel(load_le32(m + 12));
    }

    // Palette. Beside pictures of more than 8 bits it is optional, and matters
    // only for finding where the pixels start when no offset says it.
    std::uint64_t entries = colours_used;
    if (d.bits <= 8) entries = colours_used == 0 ? (1u << d.bits) : std::min<std::uint64_t>(colours_used, 1u << d.bits);
    d.masks_end = masks_end;
    d.palette_end = masks_end + entries * palette_entry;
    if (d.bits <= 8) {
        if (dib.size() < d.palette_end)
            return fail(binary::cut_short(format, dib.size(), d.palette_end, "bytes of its header"));
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* p = dib.data() + masks_end + i * palette_entry;
            d.palette[i] = {p[2], p[1], p[0], 255};
        }
    }
    return d;
}

void put(std::uint8_t* out, Rgba c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Uncompressed rows, starting at `pixels`, whose length the caller has checked.
void read_rows(const Dib& d, FileBytes pixels, std::uint64_t stride, RgbaRaster& raster) {
    for (std::uint32_t file_row = 0; file_row < d.height; ++file_row) {
        const std::uint8_t* in = pixels.data() + file_row * stride;
        std::uint8_t* out = raster.row(d.top_down ? file_row : d.height - 1 - file_row);
        for (std::uint32_t x = 0; x < d.width; ++x, out += 4) {
            switch (d.bits) {
            case 1: put(out, d.palette[(in[x / 8] >> (7 - x % 8)) & 1]); break;
            case 4: put(out, d.palette[(in[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15]); break;
            case 8: put(out, d.palette[in[x]]); break;
            case 24: put(out, {in[3 * x + 2], in[3 * x + 1], in[3 * x], 255}); break;
            default: {
                const std::uint32_t px = d.bits == 16 ? load_le16(in + 2 * x) : load_le32(in + 4 * x);
                put(out, {d.red.value(px, 0), d.green.value(px, 0), d.blue.value(px, 0), d.alpha.value(px, 255)});
            }
            }
        }
    }
}

// The i-th index of an RLE4 run or literal: the high nibble of the byte, then
// the low one, in turn.
std::uint8_t nibble(std::uint8_t byte, unsigned i) { return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15); }

// An RLE8 or RLE4 stream.
std::optional<Error> read_rle(const Dib& d, FileBytes data, RgbaRaster& raster) {
    // Pixels the stream skips show colour 0.
    for (std::uint32_t y = 0; y < d.height; ++y)
        for (std::uint32_t x = 0; x < d.width; ++x) put(raster.row(y) + 4 * x, d.palette[0]);

    const bool four = d.compression == BI_RLE4;
    std::size_t pos = 0;
    std::uint64_t x = 0, y = 0;  // y counts rows in the file's order
    auto plot = [&](std::uint8_t index) {
        if (x < d.width && y < d.height)
            put(raster.row(d.top_down ? static_cast<std::uint32_t>(y) : d.height - 1 - static_cast<std::uint32_t>(y)) +
                    4 * x,
                d.palette[index]);
        ++x;
    };
    auto cut = [&] { return fail(damaged(d.format, "the RLE data ends before the end-of-picture mark")); };
    while (y < d.height) {
        if (data.size() - pos < 2) return cut();
        const std::uint8_t n = data[pos], c = data[pos + 1];
        pos += 2;
        if (n > 0) {
            // Only the part inside the row is drawn: a stream of runs past the row's end costs nothing.
            const unsigned inside = x < d.width ? static_cast<unsigned>(std::min<std::uint64_t>(n, d.width - x)) : 0;
            for (unsigned i = 0; i < inside; ++i)
                plot(four ? nibble(c, i) : c);
            x += n - inside;
        } else if (c == 0) {
            x = 0;
            ++y;
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            if (data.size() - pos < 2) return cut();
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {
            const std::size_t bytes = four ? (c + 1u) / 2 : c;
            const std::size_t padded = bytes + (bytes & 1);
            if (data.size() - pos < bytes) return cut();
            for (unsigned i = 0; i < c; ++i) {
                const std::uint8_t b = data[pos + (four ? i / 2 : i)];
                plot(four ? nibble(b, i) : b);
            }
            pos += std::min(padded, data.size() - pos);
        }
    }
    return std::nullopt;
}

// The AND mask of an ICO entry below 32 bits, or of a 32-bit one whose alpha is all zero.
std::optional<Error> apply_and_mask(const Dib& d, FileBytes mask, RgbaRaster& raster) {
    const std::uint64_t stride = (std::uint64_t{d.width} + 31) / 32 * 4;
    const std::uint64_t need = stride * d.height;
    if (mask.size() < need) return fail(binary::cut_short(d.format, mask.size(), need, "bytes of its mask"));
    for (std::uint32_t file_row = 0; file_row < d.height; ++file_row) {
        const std::uint8_t* in = mask.data() + file_row * stride;
        std::uint8_t* out = raster.row(d.top_down ? file_row : d.height - 1 - file_row);
        for (std::uint32_t x = 0; x < d.width; ++x) out[4 * x + 3] = ((in[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
    return std::nullopt;
}

// A DIB whose header is read and checked, with its pixel data.
struct Plan {
    Dib d;
    FileBytes pixels;          // from where the pixels start; empty when a side is zero
    std::uint64_t stride = 0;  // bytes of an uncompressed row
};

bool empty(const Dib& d) { return d.width == 0 || d.height == 0; }

// Parses the header, checks the decode ceiling and where the pixels start,
// and for uncompressed rows that they are all there: the start that
// decode_dib_at and the probes share. `pixel_offset` is where the pixels
// start from the DIB's start; none means right after the palette.
Result<Plan> plan_dib(FileBytes dib, std::optional<std::uint64_t> pixel_offset, std::string_view format, bool icon) {
    auto header = parse_header(dib, format, icon);
    if (!header) return std::move(header).error();
    Plan plan{*header, {}, 0};
    const Dib& d = plan.d;
    if (auto too_big = check_decode_size(format, d.width, d.height)) return *too_big;
    if (empty(d)) return plan;

    const std::uint64_t start = pixel_offset.value_or(d.palette_end);
    if (start < (d.bits <= 8 ? d.palette_end : d.masks_end))
        return fail(damaged(format, "the pixel data starts inside the header"));
    if (start > dib.size()) return fail(damaged(format, "the pixel data starts past the end of the file"));
    plan.pixels = dib.subspan(static_cast<std::size_t>(start));
    if (d.compression == BI_RLE8 || d.compression == BI_RLE4) return plan;

    plan.stride = (std::uint64_t{d.width} * d.bits + 31) / 32 * 4;
    const std::uint64_t last_row = (std::uint64_t{d.width} * d.bits + 7) / 8;  // its padding may be missing
    const std::uint64_t need = (d.height - 1) * plan.stride + last_row;
    if (plan.pixels.size() < need) return fail(binary::cut_short(format, plan.pixels.size(), need));
    return plan;
}

Result<PictureSize> size_of(const Result<Plan>& plan) {
    if (!plan) return plan.error();
    if (empty(plan->d)) return PictureSize{};
    return PictureSize{plan->d.width, plan->d.height};
}

Result<RgbaRaster> decode_dib_at(FileBytes dib, std::optional<std::uint64_t> pixel_offset, std::string_view format,
                                 bool icon) {
    auto planned = plan_dib(dib, pixel_offset, format, icon);
    if (!planned) return std::move(planned).error();
    const Dib& d = planned->d;
    if (empty(d)) return RgbaRaster(0, 0);
    const FileBytes pixels = planned->pixels;

    if (d.compression == BI_RLE8 || d.compression == BI_RLE4) {
        RgbaRaster raster(d.width, d.height);
        if (auto error = read_rle(d, pixels, raster)) return *error;
        return raster;  // an RLE entry's mask cannot be found; it shows opaque
    }
    const std::uint64_t stride = planned->stride;
    RgbaRaster raster(d.width, d.height);
    read_rows(d, pixels, stride, raster);
    if (!icon) return raster;

    const std::uint64_t colour_bytes = stride * d.height;
    const FileBytes mask = pixels.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(colour_bytes, pixels.size())));
    if (d.alpha.max == 0) {
        if (auto error = apply_and_mask(d, mask, raster)) return *error;
    } else {
        // A 32-bit icon uses its alpha, unless every alpha is zero: such icons were
        // written for readers that use the mask.
        bool any_alpha = false;
        for (std::size_t i = 3; i < raster.pixels.size() && !any_alpha; i += 4) any_alpha = raster.pixels[i] != 0;
        if (!any_alpha) {
            const std::uint64_t mask_bytes = (std::uint64_t{d.width} + 31) / 32 * 4 * d.height;
            if (mask.size() >= mask_bytes) {
                if (auto error = apply_and_mask(d, mask, raster)) return *error;
            } else {
                for (std::size_t i = 3; i < raster.pixels.size(); i += 4) raster.pixels[i] = 255;
            }
        }
    }
    return raster;
}

constexpr std::size_t FILE_HEADER = 14;

// Checks the file header; gives where the pixels start from the DIB's start,
// when the header says.
Result<std::optional<std::uint64_t>> read_file_header(FileBytes file) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return fail(damaged("BMP", "it does not start with \"BM\""));
    if (file.size() < FILE_HEADER) return fail(binary::cut_short("BMP", file.size(), FILE_HEADER, "bytes of its header"));
    const std::uint32_t offset = load_le32(file.data() + 10);
    // Some writers leave the offset at zero; their pixels follow the palette.
    if (offset == 0) return std::optional<std::uint64_t>();
    if (offset < FILE_HEADER) return fail(damaged("BMP", "the pixel data starts inside the header"));
    return std::optional<std::uint64_t>(offset - FILE_HEADER);
}

}  // namespace

Result<PictureSize> probe_dib(FileBytes dib, bool icon_mask) {
    return size_of(plan_dib(dib, std::nullopt, icon_mask ? "ICO" : "BMP", icon_mask));
}

Result<RgbaRaster> decode_dib(FileBytes dib, bool icon_mask) {
    return decode_dib_at(dib, std::nullopt, icon_mask ? "ICO" : "BMP", icon_mask);
}

Result<PictureSize> probe_bmp(FileBytes file) {
    auto pixel_offset = read_file_header(file);
    if (!pixel_offset) return std::move(pixel_offset).error();
    return size_of(plan_dib(file.subspan(FILE_HEADER), *pixel_offset, "BMP", false));
}

Result<RgbaRaster> decode_bmp(FileBytes file) {
    auto pixel_offset = read_file_header(file);
    if (!pixel_offset) return std::move(pixel_offset).error();
    return decode_dib_at(file.subspan(FILE_HEADER), *pixel_offset, "BMP", false);
}

}  // namespace orrelin
