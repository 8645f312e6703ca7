#include "vault/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "vault/bits.h"
#include "vault/frame.h"
#include "vault/picture/decode/png_rows.h"
#include "vault/picture/picture_load.h"

namespace orrelin {

namespace {

constexpr std::size_t GROUP_PIXELS = 8;  // 24 slots: three whole bytes

// Collects the bytes carried by rows as they are decoded. Rows are taken in
// groups of 8 pixels, so the few pixels at a row's end wait for the next row.
class CarriedBytes {
public:
    explicit CarriedBytes(std::uint32_t width) : pending_((std::size_t{width} + GROUP_PIXELS) * 4) {}

    std::uint8_t* next_row() { return pending_.data() + waiting_ * 4; }

    // Takes in the row just written at next_row(), of `width` pixels.
    void take_row(std::uint32_t width) {
        const std::size_t pixels = waiting_ + width;
        const std::size_t whole = pixels / GROUP_PIXELS * GROUP_PIXELS;
        const std::size_t start = bytes_.size();
        bytes_.resize(start + whole / GROUP_PIXELS * 3);
        extract_bits_from_pixels({pending_.data(), whole * 4}, bytes_.data() + start);
        waiting_ = pixels - whole;
        std::memmove(pending_.data(), pending_.data() + whole * 4, waiting_ * 4);
    }

    // After the last row: the bytes of the pixels still waiting.
    void finish() {
        const std::size_t start = bytes_.size();
        bytes_.resize(start + waiting_ * 3 / 8);
        extract_bits_from_pixels({pending_.data(), waiting_ * 4}, bytes_.data() + start);
        waiting_ = 0;
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> pending_;
    std::size_t waiting_ = 0;
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Result<std::vector<std::uint8_t>> frame_of_whole_picture(PictureFormat format, FileBytes file,
                                                         const Progress& progress) {
    auto raster = decode_picture(format, file, progress);
    if (!raster) return std::move(raster).error();
    const auto carried = extract_bits(*raster);
    auto sealed = read_frame(carried);
    if (!sealed) return sealed.error();
    return copy_of(*sealed);
}

Result<std::vector<std::uint8_t>> frame_of_png_rows(PngRows& rows, const Progress& progress) {
    const std::uint64_t holds = raster_capacity(rows.width(), rows.height());
    if (holds < FRAME_PREFIX_BYTES) return fail(ErrorCode::IMAGE_TOO_SMALL);
    CarriedBytes carried(rows.width());
    std::uint64_t needed = FRAME_PREFIX_BYTES;
    bool length_known = false;
    for (std::uint32_t y = 0; y < rows.height() && carried.bytes().size() < needed; ++y) {
        auto row = rows.read_row(carried.next_row());
        if (!row) return std::move(row).error();
        carried.take_row(rows.width());
        if (y + 1 == rows.height()) carried.finish();
        if (!length_known && carried.bytes().size() >= FRAME_PREFIX_BYTES) {
            needed = FRAME_PREFIX_BYTES + std::uint64_t{load_le32(carried.bytes().data())};
            if (needed > holds) return fail(ErrorCode::FRAME_PAST_END);
            carried.bytes().reserve(static_cast<std::size_t>(needed) + 3 * (rows.width() + GROUP_PIXELS) / 8);
            length_known = true;
        }
        const std::uint64_t taken = length_known ? std::min<std::uint64_t>(carried.bytes().size(), needed) : 0;
        if (!progress.advance(taken, needed)) return run_stopped();
    }
    auto& bytes = carried.bytes();
    bytes.erase(bytes.begin(), bytes.begin() + FRAME_PREFIX_BYTES);
    bytes.resize(static_cast<std::size_t>(needed - FRAME_PREFIX_BYTES));
    return std::move(bytes);
}

Result<std::vector<std::uint8_t>> frame_of(PictureFormat format, FileBytes file, const Progress& progress) {
    if (format != PictureFormat::PNG) return frame_of_whole_picture(format, file, progress);
    auto rows = PngRows::open(file);
    if (!rows) return explain_failure(PictureFormat::PNG, file, std::move(rows).error());
    if (rows->interlaced()) return frame_of_whole_picture(format, file, progress);
    return frame_of_png_rows(*rows, progress);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_vault_frame(const PictureFile& file, const Progress& progress) {
    return file.read([&](FileBytes bytes) { return frame_of(file.format(), bytes, progress); });
}

Result<std::vector<std::uint8_t>> read_vault_frame(const std::filesystem::path& path) {
    auto file = PictureFile::open(path);
    if (!file) return std::move(file).error();
    return read_vault_frame(*file);
}

}  // namespace orrelin
