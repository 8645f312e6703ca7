// Our ICO container parser. The largest picture of the icon is decoded: a
// PNG entry by the PNG decoder, any other by the BMP decoder's DIB core.
//
//   directory   0  2  reserved, 0
//               2  2  type: 1 icon (2, a cursor, is read the same way)
//               4  2  number of entries
//   entry       6 + 16 i:
//               0  1  width (0 means 256)     1  1  height (0 means 256)
//               2  1  colours                 3  1  reserved
//               4  2  planes                  6  2  bits per pixel
//               8  4  size of the picture's data
//              12  4  offset of the picture's data from the start of the file
//
// A PNG entry starts with the PNG signature, and its true size is in its IHDR
// (width at byte 16, height at byte 20, big-endian); an entry of 256 pixels or
// more says 0 in the directory.
#include <algorithm>
#include <array>
#include <string>

#include "base/png_signature.h"
#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"

namespace orrelin {

namespace {

struct Entry {
    FileBytes data;
    bool png = false;
    std::uint64_t area = 0;
    std::uint32_t bits = 0;
};

// Reads the directory and picks the largest entry: the start that decode_ico
// and probe_ico share.
Result<Entry> largest_entry(FileBytes file) {
    constexpr std::size_t DIRECTORY = 6, ENTRY = 16;
    if (file.size() < DIRECTORY) return fail(binary::cut_short("ICO", file.size(), DIRECTORY, "bytes of its header"));
    const std::uint16_t type = load_le16(file.data() + 2);
    if (load_le16(file.data()) != 0 || (type != 1 && type != 2))
        return fail("ICO picture is damaged: it does not start with an icon directory");
    const std::size_t count = load_le16(file.data() + 4);
    if (count == 0) return fail("ICO picture holds no pictures");
    const std::size_t directory_end = DIRECTORY + ENTRY * count;
    if (file.size() < directory_end)
        return fail(binary::cut_short("ICO", file.size(), directory_end, "bytes of its directory"));

    Entry best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = file.data() + DIRECTORY + ENTRY * i;
        const std::uint64_t size = load_le32(e + 8), offset = load_le32(e + 12);
        if (offset + size > file.size())
            return fail("ICO picture is cut short: picture " + std::to_string(i + 1) + " ends at byte " +
                        std::to_string(offset + size) + " of " + std::to_string(file.size()));
        Entry entry;
        entry.data = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        entry.png = has_png_signature(entry.data);
        std::uint64_t width = e[0] == 0 ? 256 : e[0], height = e[1] == 0 ? 256 : e[1];
        if (entry.png) {
            if (entry.data.size() < 24) return fail("ICO picture is damaged: picture " + std::to_string(i + 1) +
                                                    " is a PNG too short to hold its header");
            width = load_be32(entry.data.data() + 16);
            height = load_be32(entry.data.data() + 20);
        }
        entry.area = width * height;
        entry.bits = load_le16(e + 6);
        if (i == 0 || entry.area > best.area || (entry.area == best.area && entry.bits > best.bits)) best = entry;
    }
    return best;
}

// The PNG decoder's or probe's result for a PNG entry; its failure says it is in an icon.
template <class T>
Result<T> in_icon(Result<T> png) {
    if (!png) return fail("ICO picture: " + png.error().message);
    return png;
}

}  // namespace

Result<PictureSize> probe_ico(FileBytes file) {
    auto best = largest_entry(file);
    if (!best) return std::move(best).error();
    if (!best->png) return probe_dib(best->data, true);
    return in_icon(probe_png(best->data));
}

Result<RgbaRaster> decode_ico(FileBytes file) {
    auto best = largest_entry(file);
    if (!best) return std::move(best).error();
    if (!best->png) return decode_dib(best->data, true);
    return in_icon(decode_png(best->data));
}

}  // namespace orrelin
