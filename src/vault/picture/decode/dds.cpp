// Our DDS container parser; block-compressed surfaces are decoded by libsquish.
// Only the largest mip level of the first surface (first face, first slice,
// first array element) is read: it comes first in the file.
//
//     0   4  "DDS "
//     4   4  header size, 124           8   4  flags
//    12   4  height                    16   4  width
//    20   4  pitch or linear size (not trusted: pitches are computed from the width)
//    24   4  depth                     28   4  mip levels
//    76  32  pixel format:  76 size (32)   80 flags: 0x1 alpha pixels, 0x2 alpha only,
//                           0x4 four-character code, 0x40 RGB, 0x20000 luminance
//                           84 four-character code: DXT1, DXT3, DXT5, or DX10 for the
//                           extension header below
//                           88 bits per pixel   92, 96, 100, 104 red, green, blue, alpha masks
//   108  20  capabilities
//   128  20  DX10 extension, only after "DX10": 128 DXGI format, 132 dimension,
//                           136 flags, 140 array size
//   then the pixels: rows of (width x bits + 7) / 8 bytes, each pixel a little-endian word
//   read through the masks; or rows of 4 x 4 blocks, 8 bytes each for BC1 (DXT1) and
//   16 for BC2 (DXT3) and BC3 (DXT5), max(1, (width + 3) / 4) blocks to a row.
#include <squish.h>

#include <algorithm>
#include <string>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {


constexpr std::uint32_t ALPHA_PIXELS = 0x1, ALPHA_ONLY = 0x2, FOUR_CC = 0x4, RGB = 0x40, LUMINANCE = 0x20000;

constexpr std::uint32_t four_cc(const char (&code)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(code[0])} | std::uint32_t{static_cast<std::uint8_t>(code[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(code[2])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(code[3])} << 24;
}

// The DXGI formats we read, with their numbers in the DX10 header.
enum Dxgi : std::uint32_t {
    R8G8B8A8_TYPELESS = 27, R8G8B8A8_UNORM = 28, R8G8B8A8_UNORM_SRGB = 29,
    BC1_TYPELESS = 70, BC1_UNORM = 71, BC1_UNORM_SRGB = 72,
    BC2_TYPELESS = 73, BC2_UNORM = 74, BC2_UNORM_SRGB = 75,
    BC3_TYPELESS = 76, BC3_UNORM = 77, BC3_UNORM_SRGB = 78,
    B8G8R8A8_UNORM = 87, B8G8R8X8_UNORM = 88, B8G8R8A8_TYPELESS = 90, B8G8R8A8_UNORM_SRGB = 91,
    B8G8R8X8_TYPELESS = 92, B8G8R8X8_UNORM_SRGB = 93,
};

struct Layout {
    int squish_flags = 0;  // kDxt1, kDxt3 or kDxt5 for a block-compressed surface, else 0
    std::uint32_t bits = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool luminance = false;
};

using Channel = binary::MaskChannel;

using binary::damaged;

std::string code_text(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

Result<Layout> dx10_layout(std::uint32_t format) {
    Layout l;
    switch (format) {
    case BC1_TYPELESS: case BC1_UNORM: case BC1_UNORM_SRGB: l.squish_flags = squish::kDxt1; break;
    case BC2_TYPELESS: case BC2_UNORM: case BC2_UNORM_SRGB: l.squish_flags = squish::kDxt3; break;
    case BC3_TYPELESS: case BC3_UNORM: case BC3_UNORM_SRGB: l.squish_flags = squish::kDxt5; break;
    case R8G8B8A8_TYPELESS: case R8G8B8A8_UNORM: case R8G8B8A8_UNORM_SRGB:
        l.bits = 32, l.masks[0] = 0xFF, l.masks[1] = 0xFF00, l.masks[2] = 0xFF0000, l.masks[3] = 0xFF000000;
        break;
    case B8G8R8A8_UNORM: case B8G8R8A8_TYPELESS: case B8G8R8A8_UNORM_SRGB:
        l.bits = 32, l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF, l.masks[3] = 0xFF000000;
        break;
    case B8G8R8X8_UNORM: case B8G8R8X8_TYPELESS: case B8G8R8X8_UNORM_SRGB:
        l.bits = 32, l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
        break;
    default:
        return fail("DDS picture is in DXGI format " + std::to_string(format) + ", which cannot be opened");
    }
    return l;
}

Result<Layout> legacy_layout(const std::uint8_t* pf) {
    const std::uint32_t flags = load_le32(pf + 4), code = load_le32(pf + 8);
    Layout l;
    if (flags & FOUR_CC) {
        if (code == four_cc("DXT1")) l.squish_flags = squish::kDxt1;
        else if (code == four_cc("DXT3")) l.squish_flags = squish::kDxt3;
        else if (code == four_cc("DXT5")) l.squish_flags = squish::kDxt5;
        else return fail("DDS picture is in the format " + code_text(code) + ", which cannot be opened");
        return l;
    }
    if (!(flags & (RGB | LUMINANCE | ALPHA_ONLY)))
        return fail("DDS picture has a pixel format that is neither RGB, luminance nor alpha, which cannot be opened");
    l.bits = load_le32(pf + 12);
    if (l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        return fail("DDS picture has " + std::to_string(l.bits) + " bits per pixel, which cannot be opened");
    l.luminance = (flags & LUMINANCE) != 0;
    if (flags & (RGB | LUMINANCE)) {
        l.masks[0] = load_le32(pf + 16);
        if (!l.luminance) l.masks[1] = load_le32(pf + 20), l.masks[2] = load_le32(pf + 24);
    }
    if (flags & (ALPHA_PIXELS | ALPHA_ONLY)) l.masks[3] = load_le32(pf + 28);
    return l;
}

// The largest mip level of the first surface.
struct Surface {
    std::uint32_t width = 0, height = 0;  // both 0 for a picture with a zero side
    Layout layout;
    FileBytes data;  // from the surface's first byte on, at least as long as it is
};

// Reads the header, checks the decode ceiling and checks that the file holds
// the whole surface: the start that decode_dds and probe_dds share.
Result<Surface> read_surface(FileBytes file) {
    constexpr std::size_t HEADER = 128, DX10_HEADER = 20;
    if (file.size() < 4 || file[0] != 'D' || file[1] != 'D' || file[2] != 'S' || file[3] != ' ')
        return fail(damaged("DDS", "it does not start with \"DDS \""));
    if (file.size() < HEADER) return fail(binary::cut_short("DDS", file.size(), HEADER, "bytes of its header"));
    const std::uint8_t* h = file.data();
    if (load_le32(h + 4) != 124 || load_le32(h + 76) != 32) return fail(damaged("DDS", "its header has the wrong size"));
    const std::uint32_t height = load_le32(h + 12), width = load_le32(h + 16);

    std::size_t data_start = HEADER;
    Result<Layout> layout = Layout{};
    if ((load_le32(h + 80) & FOUR_CC) && load_le32(h + 84) == four_cc("DX10")) {
        data_start += DX10_HEADER;
        if (file.size() < data_start)
            return fail(binary::cut_short("DDS", file.size(), data_start, "bytes of its header"));
        if (load_le32(h + 132) != 3) return fail("DDS picture is not a 2D texture, which cannot be opened");
        layout = dx10_layout(load_le32(h + 128));
    } else {
        layout = legacy_layout(h + 76);
    }
    if (!layout) return std::move(layout).error();
    const Layout& l = *layout;
    if (auto too_big = check_decode_size("DDS", width, height)) return *too_big;
    if (width == 0 || height == 0) return Surface{0, 0, l, {}};

    const FileBytes data = file.subspan(data_start);
    std::uint64_t need = 0;
    if (l.squish_flags != 0) {
        const std::uint64_t blocks = std::max<std::uint64_t>(1, (std::uint64_t{width} + 3) / 4) *
                                     std::max<std::uint64_t>(1, (std::uint64_t{height} + 3) / 4);
        need = blocks * (l.squish_flags == squish::kDxt1 ? 8 : 16);
    } else {
        need = std::uint64_t{width} * (l.bits / 8) * height;
    }
    if (data.size() < need) return fail(binary::cut_short("DDS", data.size(), need));
    return Surface{width, height, l, data};
}

}  // namespace

Result<PictureSize> probe_dds(FileBytes file) {
    auto surface = read_surface(file);
    if (!surface) return std::move(surface).error();
    return PictureSize{surface->width, surface->height};
}

Result<RgbaRaster> decode_dds(FileBytes file) {
    auto surface = read_surface(file);
    if (!surface) return std::move(surface).error();
    const std::uint32_t width = surface->width, height = surface->height;
    const Layout& l = surface->layout;
    if (width == 0 || height == 0) return RgbaRaster(0, 0);

    RgbaRaster raster(width, height);
    if (l.squish_flags != 0) {
        // The ceiling keeps both sides far below 2^31.
        squish::DecompressImage(raster.pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                surface->data.data(), l.squish_flags);
        return raster;
    }

    const std::uint64_t pixel_bytes = l.bits / 8;
    const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]), alpha(l.masks[3]);
    const std::uint8_t* in = surface->data.data();
    std::uint8_t* out = raster.pixels.data();
    for (std::uint64_t i = 0, n = std::uint64_t{width} * height; i < n; ++i, in += pixel_bytes, out += 4) {
        std::uint32_t px = 0;
        for (std::uint64_t b = 0; b < pixel_bytes; ++b) px |= std::uint32_t{in[b]} << (8 * b);
        out[0] = red.value(px, 0);
        out[1] = l.luminance ? out[0] : green.value(px, 0);
        out[2] = l.luminance ? out[0] : blue.value(px, 0);
        out[3] = alpha.value(px, 255);
    }
    return raster;
}

}  // namespace orrelin
