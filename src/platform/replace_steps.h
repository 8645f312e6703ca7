// The steps of replace_file on Linux between which a process killed leaves
// something else on disk (files.h says what), told to a test that asks, so
// that it can end the process at one of them: no timing involved.
#pragma once

#include <cstdint>

namespace orrelin::platform::files_internal {

// The new file has taken its temporary name in the folder, beside the old
// file; then it has taken the old file's name, and not yet its permissions.
enum class ReplaceStep : std::uint8_t { TEMPORARY_NAMED, MOVED_IN };

// Told each step when set; only tests set it, nothing in the program does.
extern void (*replace_step_seen)(ReplaceStep step);

}  // namespace orrelin::platform::files_internal
