#include "vault/slot_reader.h"

#include <vector>

#include "vault/picture/decode/png_rows.h"
#include "vault/picture/picture_load.h"

namespace orrelin {

namespace {

Result<SlotBits> slot_bits_of_whole_picture(PictureFormat format, FileBytes file, const Progress& progress) {
    auto raster = decode_picture(format, file, progress);
    if (!raster) return std::move(raster).error();
    return slot_bits_of(*raster);
}

Result<SlotBits> slot_bits_of(PictureFormat format, FileBytes file, const Progress& progress) {
    if (format != PictureFormat::PNG) return slot_bits_of_whole_picture(format, file, progress);
    auto rows = PngRows::open(file);
    if (!rows) return explain_failure(PictureFormat::PNG, file, std::move(rows).error());
    if (rows->interlaced()) return slot_bits_of_whole_picture(format, file, progress);
    std::vector<std::uint8_t> row(std::size_t{rows->width()} * 4);
    SlotBits bits(3 * std::uint64_t{rows->width()} * rows->height());
    for (std::uint32_t y = 0; y < rows->height(); ++y) {
        if (auto read = rows->read_row(row.data()); !read) return std::move(read).error();
        bits.take_row(row);
        if (!progress.advance(y + 1, rows->height())) return run_stopped();
    }
    return bits;
}

}  // namespace

Result<SlotBits> read_slot_bits(const PictureFile& file, const Progress& progress) {
    return file.read([&](FileBytes bytes) { return slot_bits_of(file.format(), bytes, progress); });
}

}  // namespace orrelin
