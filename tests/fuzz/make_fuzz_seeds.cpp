// Makes the seed corpus of every fuzz target: make_fuzz_seeds CARRIERS OUT.
// The decoder targets get a few small carriers of their family; the reveal
// targets get small vaults made here (under the fixed key, hardened ones at
// a cheap cost of the key, or with the key in front for the keyed target);
// the frame and payload targets get frames.
// OUT/<target>/ is made afresh.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/bytes.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hardened_vault.h"
#include "vault/payload.h"
#include "vault/picture/formats.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct CarrierSeeds {
    const char* target;
    std::vector<const char*> carriers;
};

// Small files, each a different path through its decoder. A format of the
// table that is not named here is seeded with all its carriers; one named
// with none has only the seeds made below.
const CarrierSeeds CARRIER_SEEDS[] = {
    {"png", {"png-grey1.png", "png-grey4.png", "png-palette-trns.png", "png-grey16.png", "png-interlaced.png"}},
    {"jpeg", {"jpeg-grey.JPG", "jpeg-progressive.jpeg", "jpeg-420.jfif", "jpeg-cmyk.jpg", "jpeg-exif-5-420.jpg",
              "jpeg-exif-after-xmp.jpg", "jpeg-exif-damaged.jpg"}},
    {"gif", {"gif-transparent.gif", "gif-local-interlaced.gif", "gif-animated.gif"}},
    {"webp", {"webp-lossy.webp", "webp-lossy-alpha.webp", "webp-lossless-alpha.webp", "webp-animated.webp"}},
    {"tiff", {"tiff-bilevel.tif", "tiff-grey.tif", "tiff-palette.tif", "tiff-planes.tif", "tiff-tiled.tiff",
              "tiff-rgb16.tif", "tiff-planes-alpha.tif"}},
    {"tga", {"tga-grey-rle.tga", "tga-palette.tga", "tga-palette-rle.tga"}},
    {"dds", {"dds-dxt1.dds", "dds-dxt3.dds", "dds-dxt5-50x49.dds", "dds-dxt1-mipmaps.dds", "dds-r8g8b8.dds"}},
    {"bmp", {"bmp-mono.BMP", "bmp-pal4.bmp", "bmp-rle4.bmp", "bmp-rle8-delta.bmp", "bmp-core8.bmp", "bmp-565.bmp",
             "bmp-argb1555.bmp", "bmp-topdown.bmp"}},
    {"ico", {"ico-pal4.ico", "ico-pal8-mask.ico"}},
    {"hdr", {"hdr-bright.hdr"}},
    {"exr", {"exr-pxr24.exr", "exr-zip.exr", "exr-tiled.exr", "exr-b44.exr"}},
    {"pnm", {"pbm-binary-50.pbm", "pbm-comments.pbm", "pgm-binary.PGM", "pam-grey.pam"}},
    {"farbfeld", {}},
    {"qoi", {}},
};

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes payload(std::string_view name, std::string_view content) {
    const SecureBytes plaintext = build_payload(name, bytes_of(content));
    return Bytes(plaintext.data(), plaintext.data() + plaintext.size());
}

// A vault of 16 pixels a row, as few rows as the frame needs plus `spare`.
Bytes vault(const Bytes& plaintext, std::string_view key, std::uint32_t spare = 0) {
    const auto sealed = seal_payload(derive_key(key), plaintext);
    const Bytes frame = build_frame(*sealed);
    RgbaRaster raster(16, static_cast<std::uint32_t>((frame.size() + 5) / 6) + spare);
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) raster.pixels[i] = static_cast<std::uint8_t>(i * 37);
    embed_bits(raster, frame);
    return encode_vault_png(std::move(raster));
}

// A hardened vault's frame sealed at the fuzz targets' cheap cost.
HardenedFrame hardened_frame(const Bytes& plaintext, std::string_view key) {
    auto frame = seal_hardened_frame(plaintext, key, fuzz::FUZZ_KEY_COST);
    if (!frame) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", frame.error().message.c_str());
        std::exit(1);
    }
    return std::move(*frame);
}

// A picture of 16 pixels a row holding `frame`, as few rows as it needs plus
// `spare`. With `transparent`, every third pixel is transparent and carries
// nothing, and the others' alpha runs through many values.
Bytes hardened_picture(const HardenedFrame& frame, bool transparent = false, std::uint32_t spare = 0) {
    const std::uint64_t rows = (8 * frame.size() + 47) / 48 * (transparent ? 2 : 1) + spare;  // 48 slots a row
    RgbaRaster raster(16, static_cast<std::uint32_t>(rows));
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) raster.pixels[i] = static_cast<std::uint8_t>(i * 37);
    for (std::size_t p = 0; p < raster.pixels.size() / 4; ++p)
        raster.pixels[4 * p + 3] = transparent ? static_cast<std::uint8_t>(p % 3 == 0 ? 0 : 1 + p * 53 % 255) : 255;
    if (!embed_hardened_frame(raster, frame)) {
        std::fprintf(stderr, "make_fuzz_seeds: a hardened vault does not fit\n");
        std::exit(1);
    }
    return encode_vault_png(std::move(raster));
}

Bytes hardened_vault(const Bytes& plaintext, std::string_view key, bool transparent = false, std::uint32_t spare = 0) {
    return hardened_picture(hardened_frame(plaintext, key), transparent, spare);
}

Bytes keyed(std::string_view key, const Bytes& file) {
    Bytes out{static_cast<std::uint8_t>(key.size())};
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// A farbfeld picture of 3 x 2 and a QOI picture of 3 x 2 (a run, an index,
// a difference, a luma and an RGBA chunk), written out here.
Bytes farbfeld_seed() {
    Bytes b = bytes_of("farbfeld");
    b.insert(b.end(), {0, 0, 0, 3, 0, 0, 0, 2});
    for (int i = 0; i < 6 * 8; ++i) b.push_back(static_cast<std::uint8_t>(i * 29));
    return b;
}
Bytes qoi_seed() {
    Bytes b = bytes_of("qoif");
    b.insert(b.end(), {0, 0, 0, 3, 0, 0, 0, 2, 4, 0});
    b.insert(b.end(), {0xFF, 10, 20, 30, 40, 0xC1, 0x6A, 0x9F, 0x88, 0x00});
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return b;
}

// A legacy DDS carrier's surface behind a DX10 header of the given DXGI
// format (a 2D texture of one array element).
Bytes dx10_dds(const Bytes& legacy, std::uint32_t dxgi_format, bool swap_red_blue) {
    Bytes b(legacy.begin(), legacy.begin() + 128);
    test_bytes::store_le(b, 80, 0x4, 4);  // the pixel format is a four-character code
    std::memcpy(b.data() + 84, "DX10", 4);
    b.resize(148, 0);
    test_bytes::store_le(b, 128, dxgi_format, 4);
    test_bytes::store_le(b, 132, 3, 4);
    test_bytes::store_le(b, 140, 1, 4);
    const std::size_t start = b.size();
    b.insert(b.end(), legacy.begin() + 128, legacy.end());
    if (swap_red_blue)
        for (std::size_t i = start; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 2]);
    return b;
}

// A 16 x 8 bitmap of 32 bits a pixel with bit fields, under a header of
// `header_size` bytes: masks the header has no room for follow it.
Bytes bitfields_bmp(std::uint32_t header_size, std::uint32_t compression) {
    const std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const std::size_t mask_count = compression == 6 ? 4 : 3;
    const std::size_t masks_end = std::max<std::size_t>(header_size, 40 + 4 * mask_count);
    const std::size_t pixels = 14 + masks_end, size = pixels + 16 * 8 * 4;
    Bytes b(size, 0);
    b[0] = 'B', b[1] = 'M';
    test_bytes::store_le(b, 2, static_cast<std::uint32_t>(size), 4);
    test_bytes::store_le(b, 10, static_cast<std::uint32_t>(pixels), 4);
    test_bytes::store_le(b, 14, header_size, 4);
    test_bytes::store_le(b, 18, 16, 4);
    test_bytes::store_le(b, 22, 8, 4);
    b[26] = 1, b[28] = 32;
    test_bytes::store_le(b, 30, compression, 4);
    for (std::size_t i = 0; i < mask_count; ++i) test_bytes::store_le(b, 54 + 4 * i, masks[i], 4);
    for (std::size_t i = pixels; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 53);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CARRIERS OUT\n");
        return 2;
    }
    const fs::path carriers = argv[1], out = argv[2];
    const auto folder = [&](std::string_view target) {
        const fs::path dir = out / target;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    };
    for (const PictureFormatInfo& row : picture_formats()) {
        const fs::path dir = folder(row.key);
        const auto seeds = std::find_if(std::begin(CARRIER_SEEDS), std::end(CARRIER_SEEDS),
                                        [&](const CarrierSeeds& s) { return s.target == row.key; });
        if (seeds != std::end(CARRIER_SEEDS)) {
            for (const char* name : seeds->carriers) fs::copy_file(carriers / name, dir / name);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(carriers))
            if (format_for_path(entry.path()) == row.format) fs::copy_file(entry.path(), dir / entry.path().filename());
    }
    write(out / "farbfeld" / "3x2.ff", farbfeld_seed());
    write(out / "qoi" / "3x2.qoi", qoi_seed());
    struct Dx10Seed {
        const char* legacy;
        std::uint32_t format;
        bool swap;
    };
    for (const Dx10Seed& s : {Dx10Seed{"dds-dxt1.dds", 71, false}, Dx10Seed{"dds-dxt3.dds", 74, false},
                              Dx10Seed{"dds-dxt5-50x49.dds", 77, false}, Dx10Seed{"dds-a8r8g8b8.dds", 87, false},
                              Dx10Seed{"dds-a8r8g8b8.dds", 28, true}, Dx10Seed{"dds-a8r8g8b8.dds", 88, false}}) {
        const Bytes legacy = read(carriers / s.legacy);
        write(out / "dds" / ("dx10-" + std::to_string(s.format) + ".dds"), dx10_dds(legacy, s.format, s.swap));
    }
    write(out / "bmp" / "alpha-bitfields-40.bmp", bitfields_bmp(40, 6));
    write(out / "bmp" / "alpha-bitfields-52.bmp", bitfields_bmp(52, 6));
    write(out / "bmp" / "bitfields-56.bmp", bitfields_bmp(56, 3));

    const Bytes note = payload("note.txt", "a secret of a few words\n");
    const Bytes odd_names[] = {payload("../../etc/passwd", "x"), payload("CON.txt", ""), payload("a\\b:c?.", "y"),
                               payload("", "no name"), Bytes{3, 'a', 0xC3}, Bytes{200, 'z'}};
    {
        const fs::path dir = folder("reveal_sealed");
        write(dir / "note", note);
        for (std::size_t i = 0; i < std::size(odd_names); ++i) write(dir / ("odd-" + std::to_string(i)), odd_names[i]);
    }
    {
        const fs::path dir = folder("reveal_vault");
        write(dir / "note.png", vault(note, fuzz::FIXED_KEY));
        write(dir / "spare-rows.png", vault(payload("n", "1234"), fuzz::FIXED_KEY, 3));
        write(dir / "other-key.png", vault(note, "another key"));
        fs::copy_file(carriers / "png-interlaced.png", dir / "interlaced.png");
    }
    {
        const fs::path dir = folder("reveal_hardened");
        write(dir / "note.png", hardened_vault(note, fuzz::FIXED_KEY));
        write(dir / "transparent.png", hardened_vault(note, fuzz::FIXED_KEY, true));
        write(dir / "spare-rows.png", hardened_vault(payload("n", "1234"), fuzz::FIXED_KEY, false, 3));
        write(dir / "other-key.png", hardened_vault(note, "another key"));
        for (std::size_t i = 0; i < std::size(odd_names); ++i)
            write(dir / ("odd-" + std::to_string(i) + ".png"), hardened_vault(odd_names[i], fuzz::FIXED_KEY));
        write(dir / "empty-payload.png", hardened_vault({}, fuzz::FIXED_KEY));
        write(dir / "bad-name.png", hardened_vault(Bytes{2, 'a', 0xC3}, fuzz::FIXED_KEY));
        // A sealed payload changed after sealing; a sealed length that opens
        // but says more than the picture holds.
        HardenedFrame changed = hardened_frame(note, fuzz::FIXED_KEY);
        changed.data[20 + 3] ^= 0x10;  // past the 20 bytes of the sealed length
        write(dir / "payload-changed.png", hardened_picture(changed));
        HardenedFrame cut = hardened_frame(payload("big", std::string(400, 'b')), fuzz::FIXED_KEY);
        cut.data.resize(20 + 16);
        cut.directions.resize(cut.size());
        write(dir / "length-past-end.png", hardened_picture(cut));
        RgbaRaster tiny(4, 4);  // too few slots for any hardened vault
        for (std::size_t i = 0; i < tiny.pixels.size(); ++i) tiny.pixels[i] = static_cast<std::uint8_t>(i * 37 | 3);
        write(dir / "tiny.png", encode_vault_png(std::move(tiny)));
        write(dir / "standard.png", vault(note, fuzz::FIXED_KEY));
        fs::copy_file(carriers / "png-interlaced.png", dir / "interlaced.png");
    }
    {
        const fs::path dir = folder("reveal_keyed");
        write(dir / "short-key", keyed("k", vault(note, "k")));
        write(dir / "long-key", keyed("a key of more than thirty-two bytes", vault(note, "a key of more than thirty-two bytes")));
        write(dir / "wrong-key", keyed("wrong", vault(note, "right")));
    }
    {
        const fs::path dir = folder("frame_payload");
        const auto frame_of = [](const Bytes& plaintext) { return build_frame(plaintext); };
        write(dir / "note", frame_of(note));
        for (std::size_t i = 0; i < std::size(odd_names); ++i) write(dir / ("odd-" + std::to_string(i)), frame_of(odd_names[i]));
    }
    {
        // Lists of dropped files as file managers and browsers write them.
        const fs::path dir = folder("uri_list");
        const auto text = [](std::string_view list) { return Bytes(list.begin(), list.end()); };
        write(dir / "one-file", text("file:///home/me/lake%20at%20dawn.jpg\r\n"));
        write(dir / "hosts-and-links",
              text("# dragged from a browser\r\nhttps://example.com/a.png\r\nfile://localhost/tmp/b%C3%A9.txt\r\n"
                   "file://fuzzhost/srv/c\r\nfile:/d\nFILE:///e\r\n"));
        write(dir / "bad-escapes", text("file:///a%2\r\nfile:///b%zz\r\nfile:///c%00d\r\nfile:///%41%\r\n"));
    }
    return 0;
}
