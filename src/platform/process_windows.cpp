#include "platform/process.h"
#include "platform/utf16_windows.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace orrelin::platform {

void exit_process(int status) {
    // Every thread stops where it stands; no library is told (ExitProcess
    // would run each one's detach code, and the C runtime's flushes its
    // streams). Ending the calling process, TerminateProcess does not return;
    // should it ever fail, the C runtime's _Exit ends the process instead.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void report_start_failure(std::string_view program_name, std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    // The program has no console: without the box, a failed start would
    // look as if nothing had happened at all.
    MessageBoxW(nullptr, wide_of(line).c_str(), wide_of(program_name).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace orrelin::platform
