// The table of formats against real pictures: each row's signature is where
// its carriers start, each of its extensions chooses it, and a picture opened
// under another format's name says which format it is and how to open it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"
#include "vault/picture/formats.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

fs::path carrier(const std::string& name) { return ts::fixtures_dir() / "carriers" / name; }

TEST(Formats, EveryCarrierStartsWithItsFormatsSignature) {
    for (const fs::path& path : ts::files_in(ts::fixtures_dir() / "carriers")) {
        SCOPED_TRACE(path.filename().string());
        const std::optional<PictureFormat> format = format_for_path(path);
        ASSERT_TRUE(format.has_value());
        // A format without a signature (TGA) is never what the bytes are taken for.
        const std::optional<PictureFormat> signed_as =
            format_info(*format).signature ? format : std::optional<PictureFormat>();
        EXPECT_EQ(sniff_format(ts::read_bytes(path)), signed_as);
    }
}

// Of two rows with the same extension the second would never be chosen, and
// an extension the table holds in capitals would choose nothing.
TEST(Formats, EachExtensionChoosesItsOwnRowInAnyCase) {
    for (const PictureFormatInfo& row : picture_formats()) {
        ASSERT_FALSE(row.extensions[0].empty()) << row.key;
        for (std::string_view extension : row.extensions) {
            if (extension.empty()) continue;
            std::string capitals(extension);
            for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(format_for_path("photo." + std::string(extension)), row.format) << extension;
            EXPECT_EQ(format_for_path("photo." + capitals), row.format) << capitals;
        }
    }
}

// The name and the extension each message gives are the row's own.
TEST(Formats, APictureOpenedAsAnotherFormatSaysWhichItIs) {
    struct Case {
        const char* carrier;
        PictureFormat opened_as;
        const char* message;
    };
    const Case cases[] = {
        {"jpeg-baseline.jpg", PictureFormat::GIF,
         "This file is a JPEG picture, not a GIF one: give it a .jpg name to open it"},
        {"gif-transparent.gif", PictureFormat::WEBP,
         "This file is a GIF picture, not a WebP one: give it a .gif name to open it"},
        {"webp-lossy.webp", PictureFormat::TIFF,
         "This file is a WebP picture, not a TIFF one: give it a .webp name to open it"},
        {"tiff-grey.tif", PictureFormat::DDS,
         "This file is a TIFF picture, not a DDS one: give it a .tif name to open it"},
        {"dds-dxt1.dds", PictureFormat::BMP,
         "This file is a DDS picture, not a BMP one: give it a .dds name to open it"},
        {"bmp-info24.bmp", PictureFormat::ICO,
         "This file is a BMP picture, not an ICO one: give it a .bmp name to open it"},
        {"ico-pal8-mask.ico", PictureFormat::HDR,
         "This file is an ICO picture, not a Radiance HDR one: give it a .ico name to open it"},
        {"hdr-rgb.hdr", PictureFormat::EXR,
         "This file is a Radiance HDR picture, not an OpenEXR one: give it a .hdr name to open it"},
        {"exr-zip.exr", PictureFormat::PNM,
         "This file is an OpenEXR picture, not a PNM one: give it a .exr name to open it"},
        {"ppm-binary.ppm", PictureFormat::FARBFELD,
         "This file is a PNM picture, not a farbfeld one: give it a .pnm name to open it"},
        {"ff-rgba16.ff", PictureFormat::QOI,
         "This file is a farbfeld picture, not a QOI one: give it a .ff name to open it"},
        {"qoi-rgba.qoi", PictureFormat::PNG,
         "This file is a QOI picture, not a PNG one: give it a .qoi name to open it"},
        {"png-rgb.png", PictureFormat::JPEG,
         "This file is a PNG picture, not a JPEG one: give it a .png name to open it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier);
        const std::vector<std::uint8_t> bytes = ts::read_bytes(carrier(c.carrier));
        const Result<RgbaRaster> decoded = decode_picture(c.opened_as, bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().message, c.message);
        const Result<PictureSize> probed = probe_picture(c.opened_as, bytes);
        ASSERT_FALSE(probed.ok());
        EXPECT_EQ(probed.error().message, c.message);
    }
}

}  // namespace
