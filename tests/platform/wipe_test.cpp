// A secret read through a pipe, whose size is not known beforehand, grows its
// buffer as it comes: no buffer it outgrows may reach the allocator with the
// secret still in it. This binary replaces the global operator new and delete
// to look into every block freed while a read is watched.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/test_support.h"

using namespace orrelin;

namespace {

// A secret of this marker over and over: a freed block that holds the marker
// held the secret.
constexpr std::array<std::uint8_t, 16> MARKER = {0x5E, 0xC2, 0xE7, 0x01, 0xA5, 0x3C, 0x99, 0x0F,
                                                 0x77, 0x12, 0xD4, 0x6B, 0xE0, 0x4A, 0x81, 0x3D};

std::atomic<bool> watching{false};
std::atomic<int> freed_with_marker{0};

void look_into(void* block) {
    if (block == nullptr || !watching.load()) return;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    const std::size_t size = malloc_usable_size(block);
    if (std::search(bytes, bytes + size, MARKER.begin(), MARKER.end()) != bytes + size) ++freed_with_marker;
}

}  // namespace

// Every form of the global operator new and delete is replaced, plain, array,
// sized, aligned and nothrow, so that whichever pair a library uses (GoogleTest
// 1.16 news with nothrow), each block is had from and given back to malloc: a
// form left out would be the C++ library's or AddressSanitizer's own, which
// does not match.
namespace {

void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* allocate(std::size_t size, std::align_val_t align) {
    const auto alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
    return std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment);
}
void* or_throw(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void release(void* block) noexcept {
    look_into(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return or_throw(allocate(size)); }
void* operator new[](std::size_t size) { return or_throw(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return or_throw(allocate(size, align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return or_throw(allocate(size, align)); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

TEST(SecretMemory, APipeReadLeavesNoCopyOfTheSecretInFreedMemory) {
    testing_support::TempDir dir;
    const std::filesystem::path fifo = dir / "secret.fifo";
    // Far more than the first buffer, so the read outgrows several; written
    // from memory that lives past the watch.
    static std::array<std::uint8_t, 300000> secret;
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = MARKER[i % MARKER.size()];
    Result<std::vector<std::uint8_t>> got = Error{};
    {
        const testing_support::FedFifo feeding(fifo, secret);
        watching = true;
        auto file = platform::InputFile::open(fifo);
        got = file ? file->read_all() : std::move(file).error();
        watching = false;
    }

    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_TRUE(std::equal(got->begin(), got->end(), secret.begin(), secret.end()));
    EXPECT_EQ(freed_with_marker.load(), 0);
}

// The watch sees a block freed through every form of delete, each after its
// own form of new: a form the binary did not replace would free unseen.
TEST(SecretMemory, EveryFormOfDeleteIsWatched) {
    constexpr std::size_t size = 256;
    constexpr auto align = std::align_val_t{64};
    struct Form {
        const char* name;
        void* (*make)();
        void (*free)(void*);
    };
    const Form forms[] = {
        {"new", [] { return ::operator new(size); }, [](void* b) { ::operator delete(b); }},
        {"new[]", [] { return ::operator new[](size); }, [](void* b) { ::operator delete[](b); }},
        {"sized", [] { return ::operator new(size); }, [](void* b) { ::operator delete(b, size); }},
        {"sized []", [] { return ::operator new[](size); }, [](void* b) { ::operator delete[](b, size); }},
        {"nothrow", [] { return ::operator new(size, std::nothrow); },
         [](void* b) { ::operator delete(b, std::nothrow); }},
        {"nothrow []", [] { return ::operator new[](size, std::nothrow); },
         [](void* b) { ::operator delete[](b, std::nothrow); }},
        {"aligned", [] { return ::operator new(size, align); }, [](void* b) { ::operator delete(b, align); }},
        {"aligned []", [] { return ::operator new[](size, align); }, [](void* b) { ::operator delete[](b, align); }},
        {"aligned sized", [] { return ::operator new(size, align); },
         [](void* b) { ::operator delete(b, size, align); }},
        {"aligned sized []", [] { return ::operator new[](size, align); },
         [](void* b) { ::operator delete[](b, size, align); }},
        {"aligned nothrow", [] { return ::operator new(size, align, std::nothrow); },
         [](void* b) { ::operator delete(b, align, std::nothrow); }},
        {"aligned nothrow []", [] { return ::operator new[](size, align, std::nothrow); },
         [](void* b) { ::operator delete[](b, align, std::nothrow); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        void* block = form.make();
        ASSERT_NE(block, nullptr);
        auto* bytes = static_cast<std::uint8_t*>(block);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = MARKER[i % MARKER.size()];
        const int before = freed_with_marker.load();
        watching = true;
        form.free(block);
        watching = false;
        EXPECT_EQ(freed_with_marker.load(), before + 1);
    }
}
