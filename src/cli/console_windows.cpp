#include <windows.h>
#include <shellapi.h>

#include <iostream>
#include <string>

#include "cli/console.h"
#include "platform/wiping_allocator.h"

namespace orrelin::cli {

std::optional<std::filesystem::path> standard_output_name() { return std::nullopt; }

std::vector<std::filesystem::path> arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::filesystem::path> args;
    for (int i = 1; wide != nullptr && i < count; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
    return args;
}

void read_secret_line(SecretText& line) {
    line.clear();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (GetConsoleMode(input, &saved) == 0) {
        // A pipe or a file: its bytes are taken as they are, one at a time
        // with ReadFile up to the first line feed, so that no buffer of the
        // C runtime keeps a copy and nothing after the line is read.
        char c = 0;
        for (;;) {
            DWORD got = 0;
            if (ReadFile(input, &c, 1, &got, nullptr) == 0 || got == 0 || c == '\n') break;
            line.push_back(c);
        }
        SecureZeroMemory(&c, sizeof c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return;
    }
    // A console gives characters, not bytes: read them wide and keep UTF-8.
    std::cerr << "Encryption key: " << std::flush;
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    // Wiped as it grows and when it goes; past the small buffer a string
    // keeps in itself from the start.
    std::basic_string<wchar_t, std::char_traits<wchar_t>, platform::WipingAllocator<wchar_t>> typed;
    typed.reserve(256);
    wchar_t c = 0;
    for (;;) {
        DWORD got = 0;
        if (ReadConsoleW(input, &c, 1, &got, nullptr) == 0 || got == 0 || c == L'\n') break;
        if (c != L'\r') typed.push_back(c);
    }
    SecureZeroMemory(&c, sizeof c);
    SetConsoleMode(input, saved);
    std::cerr << '\n';
    if (!typed.empty()) {
        const int length = static_cast<int>(typed.size());
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, typed.data(), length, nullptr, 0, nullptr, nullptr);
        line.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, typed.data(), length, line.data(), bytes, nullptr, nullptr);
    }
}

}  // namespace orrelin::cli
