// RgbaRaster: an 8-bit RGBA picture in memory. Every picture is converted to
// it on loading, and vaults are written from it.
//
// Rows run top to bottom, each row left to right, each pixel red, green, blue,
// alpha, one byte each: pixel (x, y) starts at byte 4 * (y * width + x).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orrelin {

class PixelBuffer {
public:
    PixelBuffer() = default;
    // size bytes, zero-filled, with room for spare more after them (the PNG
    // writer lays the scanlines out in place and needs one byte per row).
    // Throws std::bad_alloc when the system has no memory to give.
    explicit PixelBuffer(std::size_t size, std::size_t spare = 0);
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    // The whole block, spare room included.
    std::span<std::uint8_t> block() { return {data_, capacity_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer pixels;  // width * height * 4 bytes

    RgbaRaster() = default;
    // A raster of the given size, all samples zero, with one spare byte per row.
    RgbaRaster(std::uint32_t w, std::uint32_t h);

    std::size_t row_bytes() const { return std::size_t{width} * 4; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * row_bytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * row_bytes(); }
};

}  // namespace orrelin
