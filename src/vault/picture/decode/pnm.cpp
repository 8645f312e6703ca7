// Our decoder for the PNM family, chosen by the magic number whatever the
// file's extension:
//
//   P1  PBM, ASCII     "P1 width height" then one digit per pixel, 1 black and 0 white
//   P2  PGM, ASCII     "P2 width height maxval" then one decimal grey sample per pixel
//   P3  PPM, ASCII     "P3 width height maxval" then red, green, blue decimal samples
//   P4  PBM, binary    eight pixels a byte, the first in the top bit, rows padded to a byte
//   P5  PGM, binary    one sample per pixel
//   P6  PPM, binary    three samples per pixel
//   P7  PAM            header lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n", "TUPLTYPE t"
//                      up to "ENDHDR", then DEPTH binary samples per pixel
//
// Header fields are separated by whitespace, and "#" starts a comment that runs to the end of
// its line. A binary picture's samples follow a single whitespace character after the last
// field: one byte each when maxval is below 256, else two, most significant first. maxval is 1
// to 65535; a sample of v is scaled to round(v * 255 / maxval). PAM's tuple types are
// BLACKANDWHITE (0 black, 1 white), GRAYSCALE and RGB, each also with _ALPHA and one more sample.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"

namespace orrelin {

namespace {

struct Picture {
    std::string_view format;  // "PBM", "PGM", "PPM" or "PAM"
    std::uint64_t width = 0, height = 0;
    std::uint32_t maxval = 1;
    unsigned samples = 1;   // per pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    bool bitmap = false;    // P1 and P4: 1 is black
    bool ascii = false;
    std::size_t data_start = 0;
};

bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the whitespace-separated fields of a P1 to P6 header, and the numbers of an ASCII raster.
class Tokens {
public:
    Tokens(FileBytes file, std::size_t pos) : file_(file), pos_(pos) {}

    void skip_space_and_comments() {
        while (pos_ < file_.size()) {
            if (is_space(file_[pos_])) {
                ++pos_;
            } else if (file_[pos_] == '#') {
                while (pos_ < file_.size() && file_[pos_] != '\n' && file_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }
    // A decimal number; nullopt when there is none here or it has more than 10 digits.
    std::optional<std::uint64_t> number() {
        skip_space_and_comments();
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (pos_ < file_.size() && is_digit(file_[pos_])) {
            if (++digits > 10) return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(file_[pos_++] - '0');
        }
        if (digits == 0) return std::nullopt;
        return value;
    }
    // One "0" or "1" of a P1 raster, which may be written without spaces between them.
    std::optional<std::uint8_t> bit() {
        skip_space_and_comments();
        if (pos_ >= file_.size() || (file_[pos_] != '0' && file_[pos_] != '1')) return std::nullopt;
        return static_cast<std::uint8_t>(file_[pos_++] - '0');
    }
    bool at_end() const { return pos_ >= file_.size(); }
    std::size_t pos() const { return pos_; }
    void set_pos(std::size_t pos) { pos_ = pos; }

private:
    FileBytes file_;
    std::size_t pos_;
};

using binary::damaged;

// The header of P1 to P6.
Result<Picture> parse_plain(FileBytes file, char kind) {
    Picture p;
    p.bitmap = kind == '1' || kind == '4';
    p.ascii = kind <= '3';
    p.format = p.bitmap ? "PBM" : (kind == '2' || kind == '5') ? "PGM" : "PPM";
    p.samples = (kind == '3' || kind == '6') ? 3 : 1;
    Tokens tokens(file, 2);
    const char* names[] = {"width", "height", "maxval"};
    std::uint64_t fields[3] = {0, 0, 1};
    for (int i = 0; i < (p.bitmap ? 2 : 3); ++i) {
        const bool ended = (tokens.skip_space_and_comments(), tokens.at_end());
        const auto value = tokens.number();
        if (!value)
            return ended ? fail(std::string(p.format) + " picture is cut short: its header stops before its " + names[i])
                         : fail(damaged(p.format, std::string("its ") + names[i] + " is not a number"));
        fields[i] = *value;
    }
    p.width = fields[0];
    p.height = fields[1];
    if (fields[2] == 0 || fields[2] > 65535)
        return fail(damaged(p.format, "its maxval " + std::to_string(fields[2]) + " is not between 1 and 65535"));
    p.maxval = static_cast<std::uint32_t>(fields[2]);

    // One whitespace character (or a comment line) ends the header of a binary picture.
    std::size_t pos = tokens.pos();
    if (pos < file.size() && file[pos] == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
    } else if (pos < file.size() && !is_space(file[pos])) {
        return fail(damaged(p.format, "its header does not end with whitespace"));
    }
    p.data_start = pos + 1;
    if (p.data_start > file.size() && !p.ascii)
        return fail(std::string(p.format) + " picture is cut short: it ends with its header");
    return p;
}

// The header of P7, "ENDHDR" and its newline included.
Result<Picture> parse_pam(FileBytes file) {
    Picture p;
    p.format = "PAM";
    std::optional<std::uint64_t> width, height, depth, maxval;
    std::string tupltype;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= file.size()) return fail("PAM picture is cut short: its header has no ENDHDR");
        std::size_t end = pos;
        while (end < file.size() && file[end] != '\n') ++end;
        if (end == file.size()) return fail("PAM picture is cut short: its header has no ENDHDR");
        std::string_view line(reinterpret_cast<const char*>(file.data() + pos), end - pos);
        pos = end + 1;
        while (!line.empty() && is_space(static_cast<std::uint8_t>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && is_space(static_cast<std::uint8_t>(line.back()))) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line == "ENDHDR") break;
        const std::size_t gap = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, gap);
        std::string_view value = gap == std::string_view::npos ? std::string_view{} : line.substr(gap);
        while (!value.empty() && is_space(static_cast<std::uint8_t>(value.front()))) value.remove_prefix(1);
        if (key == "TUPLTYPE") {
            if (!tupltype.empty()) tupltype += ' ';
            tupltype += value;
            continue;
        }
        std::optional<std::uint64_t>* field = key == "WIDTH"    ? &width
                                              : key == "HEIGHT" ? &height
                                              : key == "DEPTH"  ? &depth
                                              : key == "MAXVAL" ? &maxval
                                                                : nullptr;
        if (field == nullptr)
            return fail(damaged("PAM", "its header has the unknown line \"" + std::string(line.substr(0, 40)) + "\""));
        std::uint64_t number = 0;
        if (value.empty() || value.size() > 10) return fail(damaged("PAM", std::string(key) + " is not a number"));
        for (const char c : value) {
            if (!is_digit(static_cast<std::uint8_t>(c))) return fail(damaged("PAM", std::string(key) + " is not a number"));
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        *field = number;
    }
    if (!width || !height || !depth || !maxval)
        return fail(damaged("PAM", "its header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL"));
    if (*maxval == 0 || *maxval > 65535)
        return fail(damaged("PAM", "its MAXVAL " + std::to_string(*maxval) + " is not between 1 and 65535"));
    struct Tuple {
        std::string_view name;
        unsigned depth;
    };
    constexpr Tuple TUPLES[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"RGB", 3},
                                {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
    if (tupltype.empty()) {
        if (*depth < 1 || *depth > 4)
            return fail("PAM picture has " + std::to_string(*depth) + " samples per pixel and no TUPLTYPE, which cannot be opened");
    } else {
        const Tuple* found = nullptr;
        for (const Tuple& t : TUPLES)
            if (t.name == tupltype) found = &t;
        if (found == nullptr)
            return fail("PAM picture has the tuple type " + tupltype.substr(0, 40) + ", which cannot be opened");
        if (found->depth != *depth)
            return fail(damaged("PAM", "its DEPTH " + std::to_string(*depth) + " does not match TUPLTYPE " + tupltype));
    }
    p.width = *width;
    p.height = *height;
    p.samples = static_cast<unsigned>(*depth);
    p.maxval = static_cast<std::uint32_t>(*maxval);
    p.data_start = pos;
    return p;
}

void put(std::uint8_t* out, const std::uint32_t* s, unsigned samples) {
    out[0] = static_cast<std::uint8_t>(s[0]);
    out[1] = static_cast<std::uint8_t>(samples >= 3 ? s[1] : s[0]);
    out[2] = static_cast<std::uint8_t>(samples >= 3 ? s[2] : s[0]);
    out[3] = static_cast<std::uint8_t>(samples == 4 ? s[3] : samples == 2 ? s[1] : 255);
}

std::optional<Error> read_ascii(const Picture& p, FileBytes file, RgbaRaster& raster) {
    Tokens tokens(file, p.data_start > file.size() ? file.size() : p.data_start);
    const std::uint64_t total = p.width * p.height * p.samples;
    std::uint64_t done = 0;
    std::uint8_t* out = raster.pixels.data();
    std::uint32_t s[4];
    for (std::uint64_t pixel = 0; pixel < p.width * p.height; ++pixel, out += 4) {
        for (unsigned i = 0; i < p.samples; ++i, ++done) {
            tokens.skip_space_and_comments();
            if (tokens.at_end()) return fail(binary::cut_short(p.format, done, total, "samples"));
            if (p.bitmap) {
                const auto bit = tokens.bit();
                if (!bit) return fail(damaged(p.format, "a pixel is neither 0 nor 1"));
                s[i] = *bit ? 0 : 255;
                continue;
            }
            const std::size_t at = tokens.pos();
            const auto value = tokens.number();
            if (!value) {
                tokens.set_pos(at);
                return fail(damaged(p.format, "sample " + std::to_string(done + 1) + " is not a number"));
            }
            if (*value > p.maxval)
                return fail(damaged(p.format, "sample " + std::to_string(done + 1) + " is " + std::to_string(*value) +
                                                  ", above the maxval " + std::to_string(p.maxval)));
            s[i] = binary::scale_to_8(*value, p.maxval);
        }
        put(out, s, p.samples);
    }
    return std::nullopt;
}

// Bytes of pixels a binary picture needs.
std::uint64_t binary_bytes(const Picture& p) {
    if (p.bitmap) return (p.width + 7) / 8 * p.height;
    return p.width * p.height * p.samples * (p.maxval > 255 ? 2 : 1);
}

// The least bytes an ASCII picture's samples take: a digit each, with a space between.
std::uint64_t least_ascii_bytes(const Picture& p) {
    const std::uint64_t samples = p.width * p.height * p.samples;
    return p.bitmap ? samples : 2 * samples - 1;
}

// The caller has checked that the file holds binary_bytes(p) after the header.
std::optional<Error> read_binary(const Picture& p, FileBytes file, RgbaRaster& raster) {
    const FileBytes data = file.subspan(p.data_start);
    if (p.bitmap) {
        const std::uint64_t stride = (p.width + 7) / 8;
        for (std::uint64_t y = 0; y < p.height; ++y) {
            const std::uint8_t* in = data.data() + y * stride;
            std::uint8_t* out = raster.row(static_cast<std::uint32_t>(y));
            for (std::uint64_t x = 0; x < p.width; ++x, out += 4) {
                const std::uint8_t v = ((in[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
                out[0] = out[1] = out[2] = v;
                out[3] = 255;
            }
        }
        return std::nullopt;
    }
    const unsigned bytes = p.maxval > 255 ? 2 : 1;
    const std::uint8_t* in = data.data();
    std::uint8_t* out = raster.pixels.data();
    std::uint32_t s[4];
    for (std::uint64_t pixel = 0; pixel < p.width * p.height; ++pixel, out += 4) {
        for (unsigned i = 0; i < p.samples; ++i, in += bytes) {
            const std::uint32_t v = bytes == 2 ? load_be16(in) : *in;
            if (v > p.maxval)
                return fail(damaged(p.format, "a sample is " + std::to_string(v) + ", above the maxval " +
                                                  std::to_string(p.maxval)));
            s[i] = p.maxval == 255 ? v : binary::scale_to_8(v, p.maxval);
        }
        put(out, s, p.samples);
    }
    return std::nullopt;
}

bool empty(const Picture& p) { return p.width == 0 || p.height == 0; }

// Parses the header, checks the decode ceiling and checks the length of the
// samples as far as it can be known: the start that decode_pnm and probe_pnm
// share.
Result<Picture> read_header(FileBytes file) {
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '7')
        return fail(damaged("PNM", "it does not start with a magic number from P1 to P7"));
    const char kind = static_cast<char>(file[1]);
    if (file.size() > 2 && !is_space(file[2]) && (kind == '7' || file[2] != '#'))
        return fail(damaged("PNM", "it does not start with a magic number from P1 to P7"));
    auto header = kind == '7' ? parse_pam(file) : parse_plain(file, kind);
    if (!header) return header;
    const Picture& p = *header;
    if (auto too_big = check_decode_size(p.format, p.width, p.height)) return *too_big;
    if (empty(p)) return header;

    const std::uint64_t available = file.size() - std::min<std::uint64_t>(p.data_start, file.size());
    if (!p.ascii && available < binary_bytes(p))
        return fail(binary::cut_short(p.format, available, binary_bytes(p)));
    if (p.ascii && available < least_ascii_bytes(p))
        return fail(std::string(p.format) + " picture is cut short: " + std::to_string(available) +
                    " bytes cannot hold " + std::to_string(p.width * p.height * p.samples) + " samples");
    return header;
}

}  // namespace

Result<PictureSize> probe_pnm(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    if (empty(*header)) return PictureSize{};
    // Below the ceiling, so both sides are below 2^32.
    return PictureSize{static_cast<std::uint32_t>(header->width), static_cast<std::uint32_t>(header->height)};
}

Result<RgbaRaster> decode_pnm(FileBytes file) {
    auto header = read_header(file);
    if (!header) return std::move(header).error();
    const Picture& p = *header;
    if (empty(p)) return RgbaRaster(0, 0);
    RgbaRaster raster(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height));
    if (auto error = p.ascii ? read_ascii(p, file, raster) : read_binary(p, file, raster)) return *error;
    return raster;
}

}  // namespace orrelin
