// Large zero-filled memory blocks straight from the operating system, for
// rasters: they are not touched at allocation, and on Linux they are advised
// for transparent huge pages, which makes the first touch of a big picture
// several times cheaper.
#pragma once

#include <cstddef>

namespace orrelin::platform {

// Returns nullptr when the system has no memory to give.
void* allocate_pages(std::size_t bytes);
void free_pages(void* block, std::size_t bytes);

}  // namespace orrelin::platform
