#include <windows.h>
#include <shellapi.h>

#include <iostream>

#include "cli/console.h"
#include "platform/aes_gcm.h"

namespace cli {

std::vector<std::filesystem::path> arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::filesystem::path> args;
    for (int i = 1; wide != nullptr && i < count; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
    return args;
}

void read_secret_line(std::string& line) {
    line.reserve(256);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (GetConsoleMode(input, &saved) == 0) {
        // A pipe or a file: its bytes are taken as they are.
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return;
    }
    // A console gives characters, not bytes: read them wide and keep UTF-8.
    std::cerr << "Encryption key: " << std::flush;
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring typed;
    typed.reserve(256);
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (ReadConsoleW(input, &c, 1, &got, nullptr) == 0 || got == 0 || c == L'\n') break;
        if (c != L'\r') typed.push_back(c);
    }
    SetConsoleMode(input, saved);
    std::cerr << '\n';
    if (!typed.empty()) {
        const int length = static_cast<int>(typed.size());
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, typed.data(), length, nullptr, 0, nullptr, nullptr);
        line.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, typed.data(), length, line.data(), bytes, nullptr, nullptr);
        platform::secure_wipe(typed.data(), typed.size() * sizeof(wchar_t));
    }
}

}  // namespace cli
