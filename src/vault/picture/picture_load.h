// Opening a picture file as an RgbaRaster. The decoder is chosen by the
// extension of the file's name alone, compared without regard to ASCII case;
// the content is looked at only to explain a failure (a PNG vault renamed to
// .jpg fails in the JPEG decoder, and the message says it is a PNG picture).
#pragma once

#include <filesystem>

#include "platform/files.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/formats.h"

// Decodes bytes with the decoder of `format`; a failure on bytes that are
// plainly another format says so.
Result<RgbaRaster> decode_picture(PictureFormat format, FileBytes file);

// A decoder's failure on `file`, or, when the bytes are plainly another
// format, a message saying which and how to open them.
Error explain_failure(PictureFormat format, FileBytes file, Error failure);

// The failure for a path whose extension chooses no decoder.
Error unsupported_format(const std::filesystem::path& path);

// Decodes a mapped file. When a page of it could not be read meanwhile (the
// file was cut short by another program), the system's error for that page
// is the result, whatever the decoder made of the zeros it read instead.
Result<RgbaRaster> decode_mapped_picture(PictureFormat format, const platform::MappedFile& file);

Result<RgbaRaster> load_raster(const std::filesystem::path& path);

// The first part of decode_picture: the family's probe (decoders.h), with the
// same explanation of a failure.
Result<PictureSize> probe_picture(PictureFormat format, FileBytes file);

// The size of the raster load_raster would give, found the way load_raster
// starts: the file is mapped, its extension chooses the decoder, and the
// decoder reads its header, but no pixel is read and no raster is made. So it
// costs what a header costs whatever the picture's size (a run-length TGA,
// whose length only its packets tell, costs a walk over their first bytes),
// and fails exactly as load_raster fails before it makes the raster. A size
// says nothing of the pixels, which load_raster may still find damaged.
Result<PictureSize> probe_raster_size(const std::filesystem::path& path);
