// Ending the process.
#pragma once

namespace platform {

// Ends the process at once with `status`: no exit handlers, nothing flushed
// or saved, the window not closed first.
[[noreturn]] void exit_process(int status);

}  // namespace platform
