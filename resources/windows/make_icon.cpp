// Draws the program's icon and writes it as an icon file with one entry: a
// 1024 x 1024 RGBA picture stored as PNG (by the vault's own PNG writer).
//   make_icon OUT.ico
//
// The picture: a dark rounded square, a ring split into the hide and reveal
// colours, and a light keyhole in the middle. Edges are smoothed by sampling
// each pixel 4 x 4 times.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "vault/vault_png.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icon OUT.ico\n", stderr);
        return 2;
    }
    RgbaRaster raster(SIZE, SIZE);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    Colour c{};
                    if (!colour_at(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES, c)) continue;
                    r += c.r, g += c.g, b += c.b, covered += 1;
                }
            }
            std::uint8_t* p = &raster.pixels[4 * (std::size_t{y} * SIZE + x)];
            if (covered > 0) {
                p[0] = static_cast<std::uint8_t>(std::lround(r / covered));
                p[1] = static_cast<std::uint8_t>(std::lround(g / covered));
                p[2] = static_cast<std::uint8_t>(std::lround(b / covered));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(255 * covered / (SAMPLES * SAMPLES)));
        }
    }
    const std::vector<std::uint8_t> ico = icon_file(encode_vault_png(std::move(raster)));
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(ico.data(), 1, ico.size(), out) != ico.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
