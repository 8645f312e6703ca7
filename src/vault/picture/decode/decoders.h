// One decoder per picture family. Each takes the whole file's bytes and gives
// the picture as an RgbaRaster (grey copied into red, green and blue, alpha
// 255 where the file has none, deeper samples scaled to 8 bits, float samples
// clamped to 0..1 and scaled), or an Error whose text names the format and the
// problem. Each checks the decode ceiling (limits.h) before it allocates.
//
// None of them trusts the bytes: they come from files users were sent.
#pragma once

#include <cstdint>
#include <span>

#include "base/progress.h"
#include "base/result.h"
#include "vault/picture/raster.h"

namespace orrelin {

using FileBytes = std::span<const std::uint8_t>;

Result<RgbaRaster> decode_png(FileBytes file);       // PNG and APNG (the default image)
Result<RgbaRaster> decode_jpeg(FileBytes file);      // baseline, progressive, grey, CMYK
Result<RgbaRaster> decode_gif(FileBytes file);       // first frame
Result<RgbaRaster> decode_webp(FileBytes file);      // lossy, lossless, first frame of an animation
Result<RgbaRaster> decode_tiff(FileBytes file);      // first directory
Result<RgbaRaster> decode_tga(FileBytes file);
Result<RgbaRaster> decode_dds(FileBytes file);       // uncompressed, DXT1, DXT3, DXT5
Result<RgbaRaster> decode_bmp(FileBytes file);
Result<RgbaRaster> decode_ico(FileBytes file);       // the largest entry, PNG or BMP
Result<RgbaRaster> decode_hdr(FileBytes file);       // Radiance RGBE
Result<RgbaRaster> decode_exr(FileBytes file);       // OpenEXR, every compression
Result<RgbaRaster> decode_pnm(FileBytes file);       // P1 to P7 (PBM, PGM, PPM ASCII and binary, PAM)
Result<RgbaRaster> decode_farbfeld(FileBytes file);
Result<RgbaRaster> decode_qoi(FileBytes file);

// The decoders of the two families big photos come in, reporting their rows
// to `progress` as they decode them (the step is the caller's); when it says
// to stop they give ErrorCode::STOPPED. The ones above report nothing.
Result<RgbaRaster> decode_png(FileBytes file, const Progress& progress);
Result<RgbaRaster> decode_jpeg(FileBytes file, const Progress& progress);

// The BMP decoder's core, shared with ICO: a DIB (BITMAPINFOHEADER and what
// follows) without the 14-byte file header. `icon_mask` is true for an ICO
// entry, whose height counts the AND mask too.
Result<RgbaRaster> decode_dib(FileBytes dib, bool icon_mask);

// The size a decoder's raster would have.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// One probe per family: the first part of its decoder, the same code, run up
// to where the decoder makes the raster. It reads the header (for ICO the
// directory and the chosen entry's header) and makes every check the decoder
// makes before that point, the decode ceiling and the length the header
// implies among them; it neither allocates the picture nor looks at its
// pixels. So a probe that fails gives the decoder's own error, and one that
// succeeds gives the width and height the decoder's raster will have, should
// the pixels decode.
Result<PictureSize> probe_png(FileBytes file);
Result<PictureSize> probe_jpeg(FileBytes file);
Result<PictureSize> probe_gif(FileBytes file);
Result<PictureSize> probe_webp(FileBytes file);
Result<PictureSize> probe_tiff(FileBytes file);
Result<PictureSize> probe_tga(FileBytes file);
Result<PictureSize> probe_dds(FileBytes file);
Result<PictureSize> probe_bmp(FileBytes file);
Result<PictureSize> probe_ico(FileBytes file);
Result<PictureSize> probe_hdr(FileBytes file);
Result<PictureSize> probe_exr(FileBytes file);
Result<PictureSize> probe_pnm(FileBytes file);
Result<PictureSize> probe_farbfeld(FileBytes file);
Result<PictureSize> probe_qoi(FileBytes file);
Result<PictureSize> probe_dib(FileBytes dib, bool icon_mask);

}  // namespace orrelin
