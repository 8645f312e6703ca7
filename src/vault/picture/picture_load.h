// Opening a picture file as an RgbaRaster. The decoder is chosen by the
// extension of the file's name alone, compared without regard to ASCII case;
// the content is looked at only to explain a failure (a PNG vault renamed to
// .jpg fails in the JPEG decoder, and the message says it is a PNG picture).
#pragma once

#include <filesystem>

#include "vault/picture/decode/decoders.h"
#include "vault/picture/formats.h"
#include "vault/picture/picture_file.h"

namespace orrelin {

// Decodes bytes with the decoder of `format`; a failure on bytes that are
// plainly another format says so. The decode is reported to `progress`, row
// by row for PNG and JPEG, as a whole for the others, and gives
// ErrorCode::STOPPED when it says to stop.
Result<RgbaRaster> decode_picture(PictureFormat format, FileBytes file, const Progress& progress = {});

// A decoder's failure on `file`, or, when the bytes are plainly another
// format, a message saying which and how to open them.
Error explain_failure(PictureFormat format, FileBytes file, Error failure);

// The failure for a path whose extension chooses no decoder.
Error unsupported_format(const std::filesystem::path& path);

// The picture at `path`: PictureFile::open, then its decode.
Result<RgbaRaster> load_raster(const std::filesystem::path& path);

// The first part of decode_picture: the family's probe (decoders.h), with the
// same explanation of a failure.
Result<PictureSize> probe_picture(PictureFormat format, FileBytes file);

}  // namespace orrelin
