// The vault's container: a PNG file (ISO/IEC 15948) holding the whole raster
// as 8-bit RGBA (colour type 6), not interlaced, row filter 0 (None) on every
// row, the image data deflated at level 9 in one zlib stream (compressed in
// pieces, deflate_pieces.h), and no chunks but IHDR, IDAT and IEND. The same
// raster always gives the same bytes, watched or not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/progress.h"
#include "base/result.h"
#include "vault/picture/raster.h"

namespace orrelin {

// The PNG file's bytes. The raster is consumed: its buffer is laid out as
// the PNG's scanlines in place (a filter byte before every row), which
// spares a second copy of the picture.
std::vector<std::uint8_t> encode_vault_png(RgbaRaster raster);

// Writes the raster as the vault PNG at `path`, replacing any file there only
// once the whole file is written; a failure leaves no file behind. The
// compression reports its pieces under RunStep::WRITING_VAULT, the file's
// writing its pieces under RunStep::SAVING_VAULT; told to stop, it gives
// STOPPED, and leaves no file, nor any temporary one.
Result<> store_vault_png(RgbaRaster raster, const std::filesystem::path& path, const Progress& progress = {});

}  // namespace orrelin
