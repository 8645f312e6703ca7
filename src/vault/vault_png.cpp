#include "vault/vault_png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "base/byte_order.h"
#include "base/png_signature.h"
#include "platform/files.h"
#include "vault/deflate_pieces.h"
#include "vault/frame.h"

namespace orrelin {

namespace {

constexpr int DEFLATE_LEVEL = 9;
// A chunk's length field holds at most 2^31 - 1.
constexpr std::size_t MAX_CHUNK_DATA = 0x7FFFFFFF;

// Appends one chunk: length, type, data, CRC of type and data.
void append_chunk(std::vector<std::uint8_t>& png, const char (&type)[5], std::span<const std::uint8_t> data) {
    const std::size_t start = png.size();
    png.resize(start + 12 + data.size());
    std::uint8_t* p = png.data() + start;
    store_be32(p, static_cast<std::uint32_t>(data.size()));
    std::memcpy(p + 4, type, 4);
    if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
    store_be32(p + 8 + data.size(), libdeflate_crc32(0, p + 4, 4 + data.size()));
}

// Turns the raster's rows into PNG scanlines in place: each row moves up by
// one byte per row above it, and gets filter type 0 in front. The buffer
// has one spare byte per row for this.
std::span<const std::uint8_t> lay_out_scanlines(RgbaRaster& raster) {
    const std::size_t row = raster.row_bytes();
    const std::size_t total = (row + 1) * raster.height;
    std::uint8_t* base = raster.pixels.block().data();
    for (std::uint32_t y = raster.height; y-- > 0;) {
        std::memmove(base + y * (row + 1) + 1, base + y * row, row);
        base[y * (row + 1)] = 0;
    }
    return {base, total};
}

}  // namespace

namespace {

// A vault PNG in pieces: the chunk framing is small and held here, the
// compressed image data is referred to where the compressor wrote it, so it
// is never copied before it reaches the file.
struct EncodedPng {
    std::vector<std::uint8_t> framing;  // signature, IHDR, each IDAT's length, type and CRC, IEND
    PixelBuffer compressed;
    std::vector<std::span<const std::uint8_t>> parts;  // the file, in order
};

// Nothing when `progress` says to stop.
std::optional<EncodedPng> encode(RgbaRaster raster, const Progress& progress) {
    EncodedPng out;
    std::uint8_t header[13] = {};
    store_be32(header, raster.width);
    store_be32(header + 4, raster.height);
    header[8] = 8;   // bits per sample
    header[9] = 6;   // colour type: truecolour with alpha
    header[10] = 0;  // deflate
    header[11] = 0;  // filter method 0
    header[12] = 0;  // no interlacing

    const std::span<const std::uint8_t> scanlines = lay_out_scanlines(raster);
    const std::size_t bound = pieces_bound(scanlines.size());
    // Pages from the system, touched only as far as the compressor writes.
    out.compressed = PixelBuffer(bound);
    const std::optional<std::size_t> compressed =
        deflate_in_pieces(scanlines, DEFLATE_LEVEL, {out.compressed.data(), bound}, progress);
    if (!compressed) return std::nullopt;
    const std::size_t size = *compressed;
    raster.pixels = PixelBuffer();           // the scanlines are no longer needed

    // The framing is laid out first and never grows after, so the parts can
    // point into it.
    const std::size_t idat_count = (size + MAX_CHUNK_DATA - 1) / MAX_CHUNK_DATA;
    std::vector<std::uint8_t>& f = out.framing;
    f.assign(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
    append_chunk(f, "IHDR", header);
    const std::size_t head = f.size();
    f.resize(head + 12 * idat_count);
    append_chunk(f, "IEND", {});

    out.parts.push_back({f.data(), head});
    for (std::size_t i = 0; i < idat_count; ++i) {
        const std::uint8_t* data = out.compressed.data() + i * MAX_CHUNK_DATA;
        const std::size_t length = std::min(MAX_CHUNK_DATA, size - i * MAX_CHUNK_DATA);
        std::uint8_t* frame = f.data() + head + 12 * i;
        store_be32(frame, static_cast<std::uint32_t>(length));
        std::memcpy(frame + 4, "IDAT", 4);  // NOLINT(bugprone-not-null-terminated-result): a chunk type has none
        store_be32(frame + 8, libdeflate_crc32(libdeflate_crc32(0, frame + 4, 4), data, length));
        out.parts.push_back({frame, 8});
        out.parts.push_back({data, length});
        out.parts.push_back({frame + 8, 4});
    }
    out.parts.push_back({f.data() + head + 12 * idat_count, 12});
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_vault_png(RgbaRaster raster) {
    const std::optional<EncodedPng> png = encode(std::move(raster), Progress{});
    std::vector<std::uint8_t> bytes;
    if (!png) return bytes;  // only a stop gives none, and this progress asks for none
    for (const auto& part : png->parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

Result<> store_vault_png(RgbaRaster raster, const std::filesystem::path& path, const Progress& progress) {
    if (!progress.begin(RunStep::WRITING_VAULT)) return run_stopped();
    const std::optional<EncodedPng> png = encode(std::move(raster), progress);
    if (!png) return run_stopped();
    if (!progress.begin(RunStep::SAVING_VAULT)) return run_stopped();
    return platform::replace_file(path, png->parts, platform::NewFileAccess::ANY_NEW_FILE, progress);
}

}  // namespace orrelin
