#include "platform/pages.h"

#include <windows.h>

namespace orrelin::platform {

// Committed pages are zero-filled and take no memory until first touched.
void* allocate_pages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* block, std::size_t /*bytes*/) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace orrelin::platform
