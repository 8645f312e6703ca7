#include "vault/picture/raster.h"

#include <new>
#include <utility>

#include "platform/pages.h"

namespace orrelin {

PixelBuffer::PixelBuffer(std::size_t size, std::size_t spare) : size_(size), capacity_(size + spare) {
    if (capacity_ == 0) return;
    data_ = static_cast<std::uint8_t*>(platform::allocate_pages(capacity_));
    if (data_ == nullptr) throw std::bad_alloc();
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        platform::free_pages(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

PixelBuffer::~PixelBuffer() { platform::free_pages(data_, capacity_); }

RgbaRaster::RgbaRaster(std::uint32_t w, std::uint32_t h)
    : width(w), height(h), pixels(std::size_t{w} * h * 4, h) {}

}  // namespace orrelin
