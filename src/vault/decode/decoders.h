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

#include "vault/raster.h"
#include "vault/result.h"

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

// The BMP decoder's core, shared with ICO: a DIB (BITMAPINFOHEADER and what
// follows) without the 14-byte file header. `icon_mask` is true for an ICO
// entry, whose height counts the AND mask too.
Result<RgbaRaster> decode_dib(FileBytes dib, bool icon_mask);
