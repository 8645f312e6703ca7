// Radiance HDR (RGBE) pictures, decoded by stb_image's float loader behind
// our own header parse and data walk.
//
//   #?RADIANCE                 first line ("#?RGBE" too)
//   FORMAT=32-bit_rle_rgbe     header lines, up to an empty line; FORMAT must be there
//   -Y 480 +X 640              the resolution line: height, then width, rows top to bottom
//   pixels                     four bytes each: red, green, blue mantissas and a shared exponent e;
//                              a sample is mantissa * 2^(e - 136), and 0 when e is 0.
//
// Rows 8 to 32767 pixels wide are usually run-length encoded: 2, 2, then the width as two bytes
// big-endian, then the row's four channels one after another, each as packets: a byte n > 128
// followed by one value repeated n - 128 times, or n from 1 to 128 followed by n values.
// A picture whose first row does not start that way is stored flat.
//
// stb_image trusts the data: on a cut file it reads zeros, and a zero packet length, which a cut
// or damaged file easily has, makes it loop forever. So we walk the whole pixel stream first,
// with the same reading rules as stb, and hand it only a stream we know to be whole.
// The samples come back as floats; each is clamped to 0..1 and scaled to 8 bits.
#include <cmath>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <stb_image.h>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

// stb's own cap on a side, STBI_MAX_DIMENSIONS in header_libs.c.
constexpr std::uint64_t STB_MAX_SIDE = std::uint64_t{1} << 24;

using binary::damaged;

struct Header {
    std::uint64_t width = 0, height = 0;
    std::size_t data_start = 0;
};

// The next line from `pos`, without its newline; nullopt at the end of the file.
std::optional<std::string_view> next_line(FileBytes file, std::size_t& pos) {
    if (pos >= file.size()) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(file.data() + pos);
    std::size_t length = 0;
    while (pos + length < file.size() && file[pos + length] != '\n') ++length;
    if (pos + length == file.size()) return std::nullopt;  // a header line always ends with a newline
    pos += length + 1;
    return std::string_view(start, length);
}

// A decimal number of 1 to 10 digits at the start of `text`, consumed.
std::optional<std::uint64_t> number(std::string_view& text) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < text.size() && digits < 11 && text[digits] >= '0' && text[digits] <= '9')
        value = value * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
    if (digits == 0 || digits > 10) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

Result<Header> parse(FileBytes file) {
    std::size_t pos = 0;
    const auto first = next_line(file, pos);
    if (!first || (*first != "#?RADIANCE" && *first != "#?RGBE"))
        return fail(damaged("Radiance HDR", "it does not start with \"#?RADIANCE\""));
    bool rgbe = false;
    for (;;) {
        const auto line = next_line(file, pos);
        if (!line) return fail("Radiance HDR picture is cut short: its header has no end");
        if (line->empty()) break;
        // stb reads header lines as C strings: a zero byte would end its header elsewhere than ours.
        if (line->find('\0') != std::string_view::npos)
            return fail(damaged("Radiance HDR", "its header holds a zero byte"));
        if (line->starts_with("FORMAT=")) {
            if (*line != "FORMAT=32-bit_rle_rgbe")
                return fail("Radiance HDR picture is in " + std::string(line->substr(7)) + ", which cannot be opened");
            rgbe = true;
        }
    }
    if (!rgbe) return fail(damaged("Radiance HDR", "its header does not say FORMAT=32-bit_rle_rgbe"));

    const auto resolution = next_line(file, pos);
    if (!resolution) return fail("Radiance HDR picture is cut short: it has no resolution line");
    std::string_view text = *resolution;
    Header h;
    auto bad = [&] {
        return fail("Radiance HDR picture has the resolution line \"" + std::string(resolution->substr(0, 40)) +
                    "\"; only \"-Y height +X width\" (rows top to bottom) can be opened");
    };
    if (!text.starts_with("-Y ")) return bad();
    text.remove_prefix(3);
    const auto height = number(text);
    if (!height) return bad();
    while (text.starts_with(' ')) text.remove_prefix(1);
    if (!text.starts_with("+X ")) return bad();
    text.remove_prefix(3);
    const auto width = number(text);
    if (!width || !text.empty()) return bad();
    h.width = *width;
    h.height = *height;
    h.data_start = pos;
    return h;
}

// Checks that the pixel stream holds every row, the way stb reads it.
std::optional<Error> walk_pixels(const Header& h, FileBytes file) {
    const FileBytes data = file.subspan(h.data_start);
    const std::uint64_t flat = h.width * h.height * 4;
    auto flat_check = [&](std::size_t from) -> std::optional<Error> {
        if (data.size() - from < flat) return fail(binary::cut_short("Radiance HDR", data.size() - from, flat));
        return std::nullopt;
    };
    if (h.width < 8 || h.width >= 32768) return flat_check(0);

    std::size_t pos = 0;
    for (std::uint64_t row = 0; row < h.height; ++row) {
        auto where = [&] { return "row " + std::to_string(row + 1) + " of " + std::to_string(h.height); };
        auto cut = [&] { return fail("Radiance HDR picture is cut short: its pixels stop in " + where()); };
        if (data.size() - pos < 4) return cut();
        const std::uint8_t* p = data.data() + pos;
        if (p[0] != 2 || p[1] != 2 || (p[2] & 0x80) != 0) {
            if (row == 0) return flat_check(0);
            // stb would start over at the top: a mix of flat and encoded rows is not read.
            return fail(damaged("Radiance HDR", where() + " is not run-length encoded like the rows before it"));
        }
        if ((std::uint64_t{p[2]} << 8 | p[3]) != h.width)
            return fail(damaged("Radiance HDR", where() + " has the wrong length"));
        pos += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (std::uint64_t x = 0; x < h.width;) {
                if (pos >= data.size()) return cut();
                const std::uint8_t count = data[pos++];
                if (count > 128) {
                    if (count - 128u > h.width - x)
                        return fail(damaged("Radiance HDR", where() + " has a run past its end"));
                    if (pos >= data.size()) return cut();
                    ++pos;
                    x += count - 128u;
                } else {
                    if (count == 0) return fail(damaged("Radiance HDR", where() + " has an empty packet"));
                    if (count > h.width - x)
                        return fail(damaged("Radiance HDR", where() + " has a packet past its end"));
                    if (data.size() - pos < count) return cut();
                    pos += count;
                    x += count;
                }
            }
        }
    }
    return std::nullopt;
}

std::uint8_t to_8(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0));
}

// Parses the header and checks the decode ceiling: the start that decode_hdr
// and probe_hdr share.
Result<Header> read_header(FileBytes file) {
    auto header = parse(file);
    if (!header) return header;
    const Header& h = *header;
    // stb returns the picture as three floats per pixel.
    constexpr std::uint64_t STB_FLOAT_RGB = 3 * sizeof(float);
    if (auto too_big = check_decode_size("Radiance HDR", h.width, h.height, STB_FLOAT_RGB)) return *too_big;
    if (h.width > STB_MAX_SIDE || h.height > STB_MAX_SIDE)
        return fail("Radiance HDR picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                    " pixels is too large to open");
    return header;
}

bool empty(const Header& h) { return h.width == 0 || h.height == 0; }

}  // namespace

Result<PictureSize> probe_hdr(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    if (empty(*header)) return PictureSize{};
    // Below the ceiling, so both sides are below 2^32.
    return PictureSize{static_cast<std::uint32_t>(header->width), static_cast<std::uint32_t>(header->height)};
}

Result<RgbaRaster> decode_hdr(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    const Header& h = *header;
    if (empty(h)) return RgbaRaster(0, 0);
    if (auto error = walk_pixels(h, file)) return *error;
    if (file.size() > INT_MAX) return fail("Radiance HDR picture is too large to open");

    int w = 0, ht = 0, channels = 0;
    const std::unique_ptr<float, void (*)(void*)> pixels(
        stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &w, &ht, &channels, 3), stbi_image_free);
    if (!pixels) return fail(damaged("Radiance HDR", stbi_failure_reason()));
    if (static_cast<std::uint64_t>(w) != h.width || static_cast<std::uint64_t>(ht) != h.height)
        return fail(damaged("Radiance HDR", "the decoder read another size than the header says"));

    RgbaRaster raster(static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height));
    const float* in = pixels.get();
    std::uint8_t* out = raster.pixels.data();
    for (std::size_t i = 0, n = std::size_t{raster.width} * raster.height; i < n; ++i, in += 3, out += 4) {
        out[0] = to_8(in[0]);
        out[1] = to_8(in[1]);
        out[2] = to_8(in[2]);
        out[3] = 255;
    }
    return raster;
}

}  // namespace orrelin
