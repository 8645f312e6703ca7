// Looking for copies of a secret in a process's memory: every private
// writable mapping, read through /proc/PID/mem, freed heap blocks and stacks
// included. Linux only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace testing_support {

// A secret that the test holds only masked (each byte XOR a constant), so
// that a scan counts the copies the code under test made and none of the
// test's own: the plain text exists only while use_plain runs.
class MaskedSecret {
public:
    // A fresh secret: `letters` ASCII letters and digits drawn at random,
    // with "é" in the middle, so it has a character of two bytes in UTF-8.
    static MaskedSecret random(std::size_t letters);

    // Gives the plain text, in UTF-8, to `use`, from a buffer wiped afterwards.
    void use_plain(const std::function<void(std::string_view)>& use) const;

    std::size_t size() const { return utf8_.size(); }
    const std::vector<std::uint8_t>& masked_utf8() const { return utf8_; }
    const std::vector<std::uint8_t>& masked_utf32() const { return utf32_; }

private:
    std::vector<std::uint8_t> utf8_;
    std::vector<std::uint8_t> utf32_;  // little-endian code points, as Dear ImGui's wide text buffers hold it
};

// How many copies a scan found, in each form.
struct Copies {
    std::size_t utf8 = 0;
    std::size_t utf32 = 0;
};

// The copies of `secret` in the private writable mappings of process `pid`
// (0 for this one), which the caller may read (its own, or a child's).
// Mappings of more than 1 GiB are left out: only the sanitizers' shadow
// memory is that large, and it holds no program data.
Copies copies_in_memory(const MaskedSecret& secret, pid_t pid = 0);

}  // namespace testing_support
