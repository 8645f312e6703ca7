// Decompression bombs: for every picture family, a small file in bombs/
// whose header claims a picture past the 512 MiB decode ceiling (named
// <family>-<width>x<height>.<ext>). Opening it, as a photo and as a vault,
// must fail with the ceiling's message before anything of the picture's
// size is allocated. Each file is opened in a child process whose memory is
// held small: under a low address-space limit (RLIMIT_AS) in the plain
// build, where an allocation past it would fail the open; and, under
// AddressSanitizer (whose shadow memory makes RLIMIT_AS useless), by
// counting every byte allocated through the allocator's hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>

#include "support/test_support.h"
#include "vault/frame_reader.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace fs = std::filesystem;

namespace {

// What an open of a bomb may take beside what the process already has.
constexpr std::uint64_t HEADROOM = std::uint64_t{64} << 20;

#ifdef ORRELIN_ASAN
std::atomic<std::uint64_t> allocated{0};
void count_allocation(const volatile void*, std::size_t size) { allocated += size; }
void ignore_free(const volatile void*) {}
#endif

// Opens `bomb` as a photo and as a vault in a child process held to
// HEADROOM; gives back the two messages, one a line, or what went wrong.
std::string open_in_small_child(const fs::path& bomb) {
    return testing_support::in_child([&] {
#ifdef ORRELIN_ASAN
        __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
#else
        if (!testing_support::hold_address_space(HEADROOM)) return std::string("setrlimit failed\n");
#endif
        const auto photo = load_raster(bomb);
        const auto vault = read_vault_frame(bomb);
        std::string text = (photo ? std::string("opened") : photo.error().message) + "\n" +
                           (vault ? std::string("opened") : vault.error().message) + "\n";
#ifdef ORRELIN_ASAN
        if (allocated > HEADROOM) text += "allocated " + std::to_string(allocated.load()) + " bytes\n";
#endif
        return text;
    });
}

}  // namespace

TEST(Bombs, EveryFamilyFailsAtTheCeilingWithLittleMemory) {
    const fs::path folder = testing_support::source_dir() / "tests" / "fuzz" / "bombs";
    std::set<PictureFormat> families;
    for (const fs::path& bomb : testing_support::files_in(folder)) {
        SCOPED_TRACE(bomb.filename().string());
        const auto format = format_for_path(bomb);
        ASSERT_TRUE(format.has_value());
        families.insert(*format);
        // "<family>-...-<width>x<height>.<ext>" claims width x height pixels.
        const std::string stem = bomb.stem().string();
        const std::string size = stem.substr(stem.rfind('-') + 1);
        const std::string claim = size.substr(0, size.find('x')) + " x " + size.substr(size.find('x') + 1) + " pixels needs ";
        // The family's own word comes first ("PPM picture of ..." from the PNM decoder).
        const std::string message = " picture of " + claim;
        const std::string text = open_in_small_child(bomb);
        // Both lines: the family's ceiling message, and nothing else.
        const std::string::size_type first_end = text.find('\n');
        ASSERT_NE(first_end, std::string::npos) << text;
        for (const std::string& line : {text.substr(0, first_end + 1), text.substr(first_end + 1)}) {
            const std::string::size_type at = line.find(message);
            EXPECT_TRUE(at != std::string::npos && at > 0) << text;
            EXPECT_NE(line.find(" to decode, more than the 512 MiB limit\n"), std::string::npos) << text;
        }
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
    EXPECT_EQ(families.size(), picture_formats().size()) << "a picture family has no bomb";
}
