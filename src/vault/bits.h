// The carrier: one bit of data in the least significant bit of each red,
// green and blue sample, in raster order; alpha is never used.
//
// Slot 3p is the red sample of pixel p = y * width + x, slot 3p + 1 its green
// and slot 3p + 2 its blue sample. Bit k of data byte i (k = 0 the least
// significant) goes into slot 8i + k. A raster of W x H pixels carries
// floor(3WH / 8) whole bytes; the last 1 to 7 slots of some sizes carry nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vault/picture/raster.h"

namespace orrelin {

// floor(3 * width * height / 8)
std::uint64_t raster_capacity(std::uint64_t width, std::uint64_t height);

// Writes the bits of `data` into the slots from slot 0 on; stops at the last
// bit of the last byte or at the last slot, whichever comes first. Every other
// sample keeps its value.
void embed_bits(RgbaRaster& raster, std::span<const std::uint8_t> data);

// All floor(3WH / 8) bytes the raster carries.
std::vector<std::uint8_t> extract_bits(const RgbaRaster& raster);

// The bytes carried by `pixels`, a run of whole RGBA pixels that starts at a
// pixel whose first slot is a multiple of 8 (pixel 0, 8, 16, ...); writes
// floor(3 * pixel_count / 8) bytes to `out`. The reveal uses it to read rows
// as they are decoded.
void extract_bits_from_pixels(std::span<const std::uint8_t> pixels, std::uint8_t* out);

}  // namespace orrelin
