// An allocator for containers that hold secrets: every block it gives back
// is wiped first, so a container that grows leaves no copy behind in the
// block it outgrew, and one that goes leaves none in its last.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/secure_wipe.h"

namespace orrelin::platform {

template <class T>
class WipingAllocator {
public:
    using value_type = T;

    WipingAllocator() = default;
    // Implicit, as the standard library's containers rebind an allocator.
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, std::size_t count) noexcept {
        secure_wipe(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace orrelin::platform
