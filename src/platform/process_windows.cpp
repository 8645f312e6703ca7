#include "platform/process.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

void exit_process(int status) {
    // Every thread stops where it stands; no library is told (ExitProcess
    // would run each one's detach code, and the C runtime's flushes its
    // streams). Ending the calling process, TerminateProcess does not return;
    // should it ever fail, the C runtime's _Exit ends the process instead.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

}  // namespace platform
