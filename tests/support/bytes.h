// Integers of either byte order, appended to the bytes of a hand-made file
// or written into them in place, for the tests and the fixture writers.
// Header-only, so a fixture writer uses it without the test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_bytes {

using Bytes = std::vector<std::uint8_t>;

inline void append_le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append_le32(Bytes& b, std::uint32_t v) {
    append_le16(b, v & 0xFFFF);
    append_le16(b, v >> 16);
}
inline void append_be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline void append_be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `bytes` bytes of `v` at `at`, which the caller has checked lies inside `b`.
inline void store_le(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void store_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline std::uint32_t load_le(const Bytes& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace test_bytes
