#include "vault/frame.h"

#include <algorithm>

namespace orrelin {

std::vector<std::uint8_t> build_frame(std::span<const std::uint8_t> sealed) {
    std::vector<std::uint8_t> frame(FRAME_PREFIX_BYTES + sealed.size());
    store_le32(frame.data(), static_cast<std::uint32_t>(sealed.size()));
    std::copy(sealed.begin(), sealed.end(), frame.begin() + FRAME_PREFIX_BYTES);
    return frame;
}

Result<std::span<const std::uint8_t>> read_frame(std::span<const std::uint8_t> carried) {
    if (carried.size() < FRAME_PREFIX_BYTES) return fail(ErrorCode::IMAGE_TOO_SMALL);
    const std::uint64_t length = load_le32(carried.data());
    if (FRAME_PREFIX_BYTES + length > carried.size()) return fail(ErrorCode::FRAME_PAST_END);
    return carried.subspan(FRAME_PREFIX_BYTES, static_cast<std::size_t>(length));
}

}  // namespace orrelin
