#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// UTF-8 as UTF-16; invalid bytes become U+FFFD.
std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
}

}  // namespace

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
    MessageBoxW(nullptr, wide(line).c_str(), wide(program_name).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace platform
