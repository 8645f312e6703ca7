// The decode ceiling: no picture may take more than 512 MiB of memory to
// decode. Every decoder checks it from the header, before it allocates,
// counting every buffer it needs on the way (the RGBA raster and any
// intermediate rows, planes or float buffers of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace orrelin {

#ifdef ORRELIN_DECODE_LIMIT_MIB
// A fuzz build decodes under a smaller ceiling of its own, so that a small
// file that describes a picture near 512 MiB costs one execution
// milliseconds, not a second; whatever passes this ceiling there is refused
// the same way as past 512 MiB here.
inline constexpr std::uint64_t DECODE_MEMORY_LIMIT = std::uint64_t{ORRELIN_DECODE_LIMIT_MIB} << 20;
#else
inline constexpr std::uint64_t DECODE_MEMORY_LIMIT = std::uint64_t{512} << 20;
#endif

// The bytes a picture of width x height takes as an RgbaRaster, for a size
// that has passed check_decode_size: that check is what keeps the product in
// range (two sides below 2^32 alone would not: 4 x (2^32 - 1)^2 passes 2^64).
constexpr std::uint64_t raster_bytes(std::uint64_t width, std::uint64_t height) { return width * height * 4; }

// Fails with a message naming the format and the picture's size when a
// picture of width x height pixels, decoded with `extra_bytes_per_pixel`
// bytes of working memory per pixel beside the raster's own 4, would pass the
// ceiling. A side of zero passes: such a picture loads as an empty raster.
// Example: "PNG picture of 30000 x 30000 pixels needs 3.4 GiB to decode, more than the 512 MiB limit"
std::optional<Error> check_decode_size(std::string_view format, std::uint64_t width, std::uint64_t height,
                                       std::uint64_t extra_bytes_per_pixel = 0);

}  // namespace orrelin
