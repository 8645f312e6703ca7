// Draws the program's icon, the one picture behind every form of it, and
// writes it with the vault's own PNG writer:
//   make_icon OUT.ico                   the Windows icon file: one entry, the
//                                       1024 x 1024 RGBA picture stored as PNG
//   make_icon --png SIZE OUT.png ...    the picture at SIZE x SIZE pixels (up
//                                       to 1024), as a PNG file each, for the
//                                       desktop's icon theme
//
// The picture: a dark rounded square, a ring split into the hide and reveal
// colours, and a light keyhole in the middle. Edges are smoothed by sampling
// each pixel of the 1024 picture 4 x 4 times; a smaller picture averages the
// same samples over the square each of its pixels covers, so every size shows
// the same shapes and a 16-pixel icon has 256 x 256 samples behind each pixel.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "vault/vault_png.h"

using namespace orrelin;

namespace {

constexpr std::uint32_t SIZE = 1024;
constexpr int SAMPLES = 4;

struct Colour {
    double r, g, b;
};
constexpr Colour BACKGROUND{27, 27, 27};
constexpr Colour HIDE{180, 0, 0};
constexpr Colour REVEAL{0, 160, 0};
constexpr Colour KEYHOLE{235, 235, 235};

bool inside_rounded_square(double x, double y) {
    constexpr double MARGIN = 40, RADIUS = 190;
    const double dx = std::max({MARGIN + RADIUS - x, x - (SIZE - MARGIN - RADIUS), 0.0});
    const double dy = std::max({MARGIN + RADIUS - y, y - (SIZE - MARGIN - RADIUS), 0.0});
    return x >= MARGIN && x <= SIZE - MARGIN && y >= MARGIN && y <= SIZE - MARGIN && dx * dx + dy * dy <= RADIUS * RADIUS;
}

bool inside_keyhole(double x, double y) {
    const double dx = x - 512, dy = y - 440;
    if (dx * dx + dy * dy <= 110.0 * 110.0) return true;
    // A trapezoid below the circle, widening downwards.
    if (y < 440 || y > 720) return false;
    const double half = 45 + (y - 440) * 0.25;
    return std::abs(x - 512) <= half;
}

// The colour at a point, or nothing (transparent) outside the square.
bool colour_at(double x, double y, Colour& out) {
    if (!inside_rounded_square(x, y)) return false;
    const double r = std::hypot(x - 512, y - 512);
    if (inside_keyhole(x, y)) out = KEYHOLE;
    else if (r >= 330 && r <= 400) out = x < 512 ? HIDE : REVEAL;
    else out = BACKGROUND;
    return true;
}

// The samples of one pixel of the 1024 picture: the sums of the colours of
// those inside the square, and how many they are.
struct Samples {
    double r = 0, g = 0, b = 0, covered = 0;
};

std::vector<Samples> draw() {
    std::vector<Samples> drawn(std::size_t{SIZE} * SIZE);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            Samples& s = drawn[std::size_t{y} * SIZE + x];
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    Colour c{};
                    if (!colour_at(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES, c)) continue;
                    s.r += c.r, s.g += c.g, s.b += c.b, s.covered += 1;
                }
            }
        }
    }
    return drawn;
}

// The share of source pixel i (of SIZE) that the span [from, to) covers.
double overlap(std::uint32_t i, double from, double to) {
    return std::max(0.0, std::min(i + 1.0, to) - std::max(static_cast<double>(i), from));
}

// The picture at size x size: each pixel takes the samples of the square of
// the 1024 picture it covers, source pixels cut by its edges in part. Colour
// is the mean of the covered samples, alpha the share of samples covered.
RgbaRaster picture(const std::vector<Samples>& drawn, std::uint32_t size) {
    const double scale = double{SIZE} / size;
    const double samples_per_pixel = double{SAMPLES} * SAMPLES * scale * scale;
    RgbaRaster raster(size, size);
    for (std::uint32_t y = 0; y < size; ++y) {
        const double top = y * scale, bottom = (y + 1) * scale;
        for (std::uint32_t x = 0; x < size; ++x) {
            const double left = x * scale, right = (x + 1) * scale;
            Samples sum;
            for (auto sy = static_cast<std::uint32_t>(top); sy < SIZE && sy < bottom; ++sy) {
                const double wy = overlap(sy, top, bottom);
                for (auto sx = static_cast<std::uint32_t>(left); sx < SIZE && sx < right; ++sx) {
                    const double w = wy * overlap(sx, left, right);
                    const Samples& s = drawn[std::size_t{sy} * SIZE + sx];
                    sum.r += w * s.r, sum.g += w * s.g, sum.b += w * s.b, sum.covered += w * s.covered;
                }
            }
            std::uint8_t* p = &raster.pixels[4 * (std::size_t{y} * size + x)];
            if (sum.covered > 0) {
                p[0] = static_cast<std::uint8_t>(std::lround(sum.r / sum.covered));
                p[1] = static_cast<std::uint8_t>(std::lround(sum.g / sum.covered));
                p[2] = static_cast<std::uint8_t>(std::lround(sum.b / sum.covered));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(255 * sum.covered / samples_per_pixel));
        }
    }
    return raster;
}

std::vector<std::uint8_t> icon_file(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> ico;
    auto put16 = [&](unsigned v) { ico.push_back(std::uint8_t(v & 0xFF)); ico.push_back(std::uint8_t(v >> 8 & 0xFF)); };
    auto put32 = [&](std::size_t v) { put16(unsigned(v & 0xFFFF)); put16(unsigned(v >> 16 & 0xFFFF)); };
    put16(0);  // reserved
    put16(1);  // an icon
    put16(1);  // one entry
    ico.push_back(0);  // width: 0 stands for 256 or more, the PNG has the size
    ico.push_back(0);  // height
    ico.push_back(0);  // no palette
    ico.push_back(0);  // reserved
    put16(1);          // colour planes
    put16(32);         // bits per pixel
    put32(png.size());
    put32(6 + 16);     // the PNG follows the directory
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

int write_icon_file(const std::vector<Samples>& drawn, const char* path) {
    const std::vector<std::uint8_t> ico = icon_file(encode_vault_png(picture(drawn, SIZE)));
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(ico.data(), 1, ico.size(), out) != ico.size() || std::fclose(out) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

// A size of the --png form: a whole number from 1 to SIZE.
bool parse_size(std::string_view text, std::uint32_t& size) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc{} && end == text.data() + text.size() && size > 0 && size <= SIZE;
}

int usage() {
    std::fputs("usage: make_icon OUT.ico\n       make_icon --png SIZE OUT.png [SIZE OUT.png ...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return write_icon_file(draw(), argv[1]);
    if (argc < 4 || std::string_view(argv[1]) != "--png" || argc % 2 != 0) return usage();
    std::vector<std::uint32_t> sizes;
    for (int i = 2; i < argc; i += 2) {
        std::uint32_t size = 0;
        if (!parse_size(argv[i], size)) return usage();
        sizes.push_back(size);
    }
    const std::vector<Samples> drawn = draw();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const char* path = argv[3 + 2 * i];
        const Result<> stored = store_vault_png(picture(drawn, sizes[i]), path);
        if (!stored.ok()) {
            std::fprintf(stderr, "%s: %s\n", path, stored.error().message.c_str());
            return 1;
        }
    }
    return 0;
}
