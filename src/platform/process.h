// Ending the process, and telling the user why it could not start.
#pragma once

#include <string_view>

namespace orrelin::platform {

// Ends the process at once with `status`: no exit handlers, nothing flushed
// or saved, the window not closed first.
[[noreturn]] void exit_process(int status);

// Writes `line` and a line feed to standard error. On Windows, where a
// program without a console has a standard error no one sees, it also shows
// `line` in a message box captioned `program_name`, owned by no window, and
// returns once the user has closed it (or at once when no box can be shown).
void report_start_failure(std::string_view program_name, std::string_view line);

}  // namespace orrelin::platform
