#include "app/toolkit_memory.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/secure_wipe.h"

namespace orrelin {

namespace {

// Each block carries its size in a header in front of it, so that it can be
// wiped whole when freed; the header keeps the block aligned for any type.
constexpr std::size_t HEADER = alignof(std::max_align_t);
static_assert(HEADER >= sizeof(std::size_t));

void* allocate(std::size_t size, void*) {
    if (size > SIZE_MAX - HEADER) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + HEADER;
}

void release(void* pointer, void*) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - HEADER;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    platform::secure_wipe(block, HEADER + size);
    std::free(block);
}

}  // namespace

void wipe_toolkit_memory_when_freed() { ImGui::SetAllocatorFunctions(allocate, release, nullptr); }

}  // namespace orrelin
