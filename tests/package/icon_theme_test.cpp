// The icon theme's pictures, drawn by make_icon from the same picture as the
// Windows icon: each size holds that picture at its size, with its shapes in
// their places, transparent outside the rounded square and smoothed at its
// edges, covering the same share of the square at every size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

constexpr std::uint32_t SIZES[] = {ORRELIN_ICON_SIZES};

struct Pixel {
    int r, g, b, a;
};

// The pixel at a point of the 1024 x 1024 drawing, scaled to the picture.
Pixel at(const RgbaRaster& picture, double x, double y) {
    const auto px = static_cast<std::uint32_t>(x / 1024 * picture.width);
    const auto py = static_cast<std::uint32_t>(y / 1024 * picture.height);
    const std::uint8_t* p = picture.row(py) + 4 * std::size_t{px};
    return {p[0], p[1], p[2], p[3]};
}

double mean_alpha(const RgbaRaster& picture) {
    double sum = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) sum += picture.row(y)[4 * std::size_t{x} + 3];
    }
    return sum / (static_cast<double>(picture.width) * picture.height);
}

RgbaRaster load(std::uint32_t size) {
    const std::string side = std::to_string(size);
    const std::string path = std::string(ORRELIN_ICON_DIR) + "/" + side + "x" + side + "/apps/" + ORRELIN_APP_ID + ".png";
    Result<RgbaRaster> loaded = load_raster(path);
    if (!loaded.ok()) ADD_FAILURE() << path << ": " << loaded.error().message;
    return loaded.ok() ? std::move(loaded).value() : RgbaRaster{};
}

TEST(IconTheme, EverySizeIsThePictureAtThatSize) {
    // The 1024 picture's square, 944 x 944 with corners of radius 190, covers
    // 1 - (4 - pi) * 190^2 / 944^2 of it: 81.7%, or a mean alpha of 208.4.
    const double square = (944.0 * 944.0 - (4 - M_PI) * 190.0 * 190.0) / (1024.0 * 1024.0);
    for (const std::uint32_t size : SIZES) {
        SCOPED_TRACE("size " + std::to_string(size));
        const RgbaRaster picture = load(size);
        ASSERT_EQ(picture.width, size);
        ASSERT_EQ(picture.height, size);
        EXPECT_NEAR(mean_alpha(picture), 255 * square, 0.5);

        EXPECT_EQ(at(picture, 2, 2).a, 0) << "the corner outside the square";
        const Pixel keyhole = at(picture, 512, 450), hide = at(picture, 150, 512), reveal = at(picture, 874, 512),
                    background = at(picture, 512, 150);
        EXPECT_EQ(keyhole.a, 255);
        EXPECT_GT(keyhole.r, 200) << "the light keyhole";
        EXPECT_GT(hide.r, 120) << "the hide half of the ring, on the left";
        EXPECT_LT(hide.g, 40);
        EXPECT_GT(reveal.g, 100) << "the reveal half of the ring, on the right";
        EXPECT_LT(reveal.r, 40);
        EXPECT_EQ(background.a, 255);
        EXPECT_LT(background.r, 40) << "the dark square";

        // Smoothed edges: along the middle row, the square's left edge (at 40
        // of 1024) rises through at least one pixel that is partly covered,
        // unless the edge falls exactly between two pixels.
        const std::uint32_t middle = size / 2;
        int partial = 0;
        for (std::uint32_t x = 0; x < size / 4; ++x) {
            const int a = picture.row(middle)[4 * std::size_t{x} + 3];
            partial += a > 0 && a < 255;
        }
        if (std::fmod(40.0 * size / 1024, 1.0) != 0) {
            EXPECT_GE(partial, 1);
        }
        EXPECT_LE(partial, 2);
    }
}

}  // namespace
