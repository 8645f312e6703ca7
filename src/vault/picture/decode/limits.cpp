#include "vault/picture/decode/limits.h"

#include <cstdio>
#include <string>

namespace orrelin {

namespace {

std::string human_size(std::uint64_t bytes) {
    char text[32];
    constexpr double MIB = 1024.0 * 1024.0;
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (MIB * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / MIB);
    return text;
}

}  // namespace

std::optional<Error> check_decode_size(std::string_view format, std::uint64_t width, std::uint64_t height,
                                       std::uint64_t extra_bytes_per_pixel) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Sides beyond 2^32 come only from hostile headers; keep the product in range.
    if (width > UINT32_MAX || height > UINT32_MAX)
        return fail(std::string(format) + " picture of " + size + " is too large to open");
    const std::uint64_t pixels = width * height;
    const std::uint64_t per_pixel = 4 + extra_bytes_per_pixel;
    if (pixels > DECODE_MEMORY_LIMIT / per_pixel)
        return fail(std::string(format) + " picture of " + size + " needs " +
                    human_size(pixels > UINT64_MAX / per_pixel ? UINT64_MAX : pixels * per_pixel) +
                    " to decode, more than the " + human_size(DECODE_MEMORY_LIMIT) + " limit");
    return std::nullopt;
}

}  // namespace orrelin
