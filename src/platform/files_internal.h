// What files.cpp, which holds the parts of the file services that are the
// same on every system, needs from the reading and writing halves of each
// system (file_reading_*.cpp, file_writing_*.cpp), and the temporary names
// that replace_file writes under on both. Not for use outside these files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/progress.h"
#include "base/result.h"

namespace orrelin::platform::files_internal {

// A write of a temporary file is told to the run's progress this many bytes
// at a time.
inline constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{16} << 20;

// The parts written by `write` in pieces of WRITE_PIECE_BYTES at most, each
// reported to `progress` as a part of the whole; STOPPED, with the rest
// unwritten, when it says to stop.
template <class Write>
Result<> write_reporting(std::span<const std::span<const std::uint8_t>> parts, const Progress& progress,
                         const Write& write) {
    std::uint64_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::uint64_t done = 0;
    for (std::span<const std::uint8_t> part : parts) {
        while (!part.empty()) {
            const std::span<const std::uint8_t> piece = part.first(std::min(part.size(), WRITE_PIECE_BYTES));
            if (auto written = write(piece); !written) return written;
            part = part.subspan(piece.size());
            done += piece.size();
            if (!progress.advance(done, total)) return run_stopped();
        }
    }
    return Done{};
}

// Defined once for each system.
// Takes down a view that MappedFile::open made; `zeroed` when the fault
// handler has put zero pages in its place.
void unmap(const std::uint8_t* data, std::size_t size, bool zeroed);
// Closes the descriptor, or on Windows the HANDLE, of an InputFile.
void close_input(std::intptr_t handle);
// The system's error for a name that is taken.
Error name_taken();

// What an attempt to create a file under a temporary name came to.
enum class Claim { TAKEN, IN_USE };

// Tries fresh temporary names in `folder` (hidden names of 23 bytes,
// whatever the destination's name: a name of 255 bytes, the most a folder
// holds, has no room for anything around it) until `claim` takes one, and
// gives that name. A name another file holds is passed over, 16 times at
// the most; any other failure of `claim` is the result.
Result<std::filesystem::path> claim_temporary_name(
    const std::filesystem::path& folder, const std::function<Result<Claim>(const std::filesystem::path&)>& claim);

}  // namespace orrelin::platform::files_internal
