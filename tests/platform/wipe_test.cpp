// A secret read through a pipe, whose size is not known beforehand, grows its
// buffer as it comes: no buffer it outgrows may reach the allocator with the
// secret still in it. This binary replaces the global operator delete to look
// into every block freed while a read is watched.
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

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    look_into(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    look_into(block);
    std::free(block);
}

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
