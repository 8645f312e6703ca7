#include "platform/pages.h"

#include <sys/mman.h>

namespace orrelin::platform {

namespace {
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
}

void* allocate_pages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= HUGE_PAGE) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void free_pages(void* block, std::size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

}  // namespace orrelin::platform
