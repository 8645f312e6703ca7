// The address ranges of the live file mappings, for the fault handler of
// file_reading_posix.cpp and file_reading_windows.cpp: a page of a mapped file that cannot
// be read (the file was cut short by another program, or the disk failed)
// raises a fault that the handler looks up here.
//
// The handler may run at any instruction, so the table is a fixed array of
// lock-free atomics, never allocated and never locked. It is process-wide
// because fault handling is: one handler serves every mapping.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orrelin::platform::mapped_ranges {

// Far more mappings than are ever open at once (a run maps one picture).
inline constexpr int SLOTS = 64;

struct Range {
    // `size` is zero while the range is being set up or taken down, so the
    // handler never matches a half-written entry.
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> size{0};
    // Set by the handler: the system's error code for the page that failed,
    // from when on the rest of the range reads as zeros.
    std::atomic<std::uint32_t> fault{0};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

inline Range table[SLOTS];

// Records a mapping; gives its slot, or -1 when every slot is taken.
inline int add(const void* begin, std::size_t size) {
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    for (int slot = 0; slot < SLOTS; ++slot) {
        Range& range = table[slot];
        std::uintptr_t free = 0;
        if (range.begin.compare_exchange_strong(free, address, std::memory_order_acq_rel)) {
            range.fault.store(0, std::memory_order_relaxed);
            range.size.store(size, std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

inline void remove(int slot) {
    table[slot].size.store(0, std::memory_order_release);
    table[slot].begin.store(0, std::memory_order_release);
}

// The live range holding `address`, or nullptr.
inline Range* find(std::uintptr_t address) {
    for (Range& range : table) {
        const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
        const std::size_t size = range.size.load(std::memory_order_acquire);
        if (begin != 0 && address - begin < size) return &range;
    }
    return nullptr;
}

}  // namespace orrelin::platform::mapped_ranges
