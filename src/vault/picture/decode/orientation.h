// How a camera held the picture: the orientation it records in the photo's
// EXIF data (TIFF tag 274), and the placing of the stored rows into an
// upright raster. Phones store a portrait photo as landscape rows with
// orientation 6 or 8; a vault made from the rows as stored would lie on its
// side, where every viewer shows the photo upright.
//
//   value  stored rows shown upright by       upright size
//   1      nothing (as stored)                W x H
//   2      mirroring left to right            W x H
//   3      turning half a turn                W x H
//   4      mirroring top to bottom            W x H
//   5      mirroring along the main diagonal  H x W
//   6      turning a quarter turn clockwise   H x W
//   7      mirroring along the other diagonal H x W
//   8      turning a quarter turn anticlockwise H x W
#pragma once

#include <cstdint>
#include <span>

#include "vault/picture/raster.h"

namespace orrelin {

using Orientation = std::uint8_t;  // 1 to 8, as above

constexpr Orientation AS_STORED = 1;

// The orientation in the content of a JPEG APP1 segment ("Exif", two zero
// bytes, then a TIFF header and its first directory); AS_STORED when the
// segment holds no EXIF data, no orientation, or a value outside 1 to 8, or
// when what it holds cannot be read. It never reads past the segment.
Orientation exif_orientation(std::span<const std::uint8_t> segment);

// True for the orientations whose upright picture is H x W.
constexpr bool swaps_sides(Orientation orientation) { return orientation >= 5 && orientation <= 8; }

// Places `count` stored rows of `stored_width` RGBA pixels, the first of
// them row `first_row` of a stored picture `stored_height` rows tall, into
// `upright`, which has the upright size.
void place_rows(RgbaRaster& upright, Orientation orientation, std::uint32_t stored_width, std::uint32_t stored_height,
                std::uint32_t first_row, const std::uint8_t* rows, std::uint32_t count);

}  // namespace orrelin
