// Our farbfeld decoder.
//
//    0  8  "farbfeld"
//    8  4  width, big-endian
//   12  4  height, big-endian
//   16     pixels, rows top to bottom: red, green, blue, alpha, 16 bits each, big-endian;
//          each sample v is scaled to (v * 255 + 32767) / 65535.
#include <algorithm>
#include <string_view>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

constexpr std::size_t HEADER = 16;

// Reads the header, checks the decode ceiling and checks that every pixel is
// there: the start that decode_farbfeld and probe_farbfeld share. Gives the
// raster's size, 0 x 0 when a side is zero.
Result<PictureSize> read_header(FileBytes file) {
    constexpr std::string_view MAGIC = "farbfeld";
    if (file.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), file.begin()))
        return fail("farbfeld picture is damaged: it does not start with \"farbfeld\"");
    if (file.size() < HEADER) return fail(binary::cut_short("farbfeld", file.size(), HEADER, "bytes of its header"));
    const std::uint32_t width = load_be32(file.data() + 8), height = load_be32(file.data() + 12);
    if (auto too_big = check_decode_size("farbfeld", width, height)) return *too_big;
    if (width == 0 || height == 0) return PictureSize{};

    const std::uint64_t need = std::uint64_t{width} * height * 8;
    const std::size_t have = file.size() - HEADER;
    if (have < need) return fail(binary::cut_short("farbfeld", have, need));
    return PictureSize{width, height};
}

}  // namespace

Result<PictureSize> probe_farbfeld(FileBytes file) { return read_header(file); }

Result<RgbaRaster> decode_farbfeld(FileBytes file) {
    const auto size = read_header(file);
    if (!size) return size.error();
    RgbaRaster raster(size->width, size->height);
    const std::uint8_t* in = file.data() + HEADER;
    std::uint8_t* out = raster.pixels.data();
    for (std::size_t i = 0, n = raster.pixels.size(); i < n; ++i) out[i] = binary::scale_to_8(load_be16(in + 2 * i), 65535);
    return raster;
}

}  // namespace orrelin
