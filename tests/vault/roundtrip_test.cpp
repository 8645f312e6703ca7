// A hide followed by a reveal in every carrier format, with carriers made by
// other encoders than the ones we read with.
#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::vector<fs::path> carriers() { return files_in(fixtures_dir() / "carriers"); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(RoundTrip, EveryExtensionOfTheTableHasACarrier) {
    std::set<std::string> seen;
    for (const auto& carrier : carriers()) seen.insert(lower(carrier.extension().string()));
    for (const char* ext : {".png", ".apng", ".jpg", ".jpeg", ".jfif", ".gif", ".webp", ".tif", ".tiff", ".tga",
                            ".dds", ".bmp", ".ico", ".hdr", ".exr", ".pbm", ".pam", ".ppm", ".pgm", ".pnm", ".ff",
                            ".qoi"})
        EXPECT_TRUE(seen.count(ext)) << "no carrier with the extension " << ext;
}

TEST(RoundTrip, HideAndRevealInEveryCarrier) {
    const auto all = carriers();
    ASSERT_FALSE(all.empty());
    for (const auto& carrier : all) {
        SCOPED_TRACE(carrier.filename().string());
        const auto photo = load_raster(carrier);
        ASSERT_TRUE(photo.ok()) << photo.error().message;

        TempDir dir;
        const std::string name = "secret.bin";
        const std::uint64_t holds = raster_capacity(photo->width, photo->height);
        ASSERT_GT(holds, 21 + name.size() + 16) << "carrier too small for a test";
        const auto content = random_bytes(std::min<std::uint64_t>(400, holds - 21 - name.size()),
                                          static_cast<std::uint32_t>(holds));
        write_bytes(dir / name, content);

        const std::string key = "key for " + carrier.filename().string();
        const fs::path vault = dir / "vault.png";
        const auto hidden = hide_file(carrier, dir / name, key, vault);
        ASSERT_TRUE(hidden.ok()) << hidden.error().message;

        // Only the low bits of the frame's slots differ from the converted photo.
        const auto made = load_raster(vault);
        ASSERT_TRUE(made.ok());
        ASSERT_EQ(made->width, photo->width);
        ASSERT_EQ(made->height, photo->height);
        const std::uint64_t frame_slots = 8 * (21 + name.size() + content.size());
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < made->pixels.size(); ++i) {
            const bool carries = i % 4 != 3 && i / 4 * 3 + i % 4 < frame_slots;
            const int mask = carries ? 0xFE : 0xFF;
            if ((made->pixels[i] & mask) != (photo->pixels[i] & mask)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);

        std::string proposed;
        const auto revealed = reveal_file(vault, key, [&](const std::string& n) -> std::optional<fs::path> {
            proposed = n;
            return dir / "revealed";
        });
        ASSERT_TRUE(revealed.ok()) << revealed.error().message;
        EXPECT_EQ(proposed, name);
        EXPECT_EQ(read_bytes(dir / "revealed"), content);
    }
}
