// What the fuzz targets share: the fixed key and the hardened vaults' cheap
// cost, a scratch folder for the targets that go through files, and checks
// that abort on a broken promise.
//
// Every target is a LLVMFuzzerTestOneInput. Built with ORRELIN_FUZZ it links
// libFuzzer; otherwise replay_main.cpp gives it a main that runs every file of
// the folders named on the command line, so ctest replays the seeds and every
// crasher ever found without the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"
#include "vault/hardened_key.h"

using namespace orrelin;

namespace fuzz {

// The key of the vaults in the seed corpus of the fixed-key targets.
inline constexpr std::string_view FIXED_KEY = "fuzzing key of the seed vaults";

// The cost of the key of the hardened seed vaults and of the hardened
// target's reading: the least Argon2id takes, so that a derivation takes
// microseconds. Where the bits go and what they seal do not depend on it.
inline constexpr KeyCost FUZZ_KEY_COST{1, 8 << 10};

using Input = std::span<const std::uint8_t>;

// A folder of its own for the process, removed at exit.
const std::filesystem::path& scratch_dir();

// Writes `bytes` as the whole file at `path` (a plain write: the targets
// test the readers, not the writer).
void put_file(const std::filesystem::path& path, Input bytes);

// Aborts (a crash the fuzzer keeps) with `what` when `holds` is false.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Reveals the vault at `vault` under `key` into a scratch file, as the
// window does when the user picks that file, a hardened vault at
// FUZZ_KEY_COST; checks that a success leaves the file and a failure leaves
// none and says why. Removes the file again.
Result<> reveal_to_scratch(const std::filesystem::path& vault, std::string_view key);

}  // namespace fuzz
