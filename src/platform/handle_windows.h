// What the Windows halves of the file services share: a HANDLE that closes
// itself, the system's words for an error, full paths in the "\\?\" form,
// opening for reading and writing all of a buffer. Not for use outside
// file_*_windows.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"

namespace orrelin::platform::files_internal {

inline std::string utf8_of(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's own text for an error code, without its line ending.
inline Error system_error(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = utf8_of(text, static_cast<int>(length));
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) message = "System error " + std::to_string(code);
    return fail(ErrorCode::SYSTEM, message);
}

inline Error last_error() { return system_error(GetLastError()); }

// The error code for a status of the kernel's (an NTSTATUS), through ntdll,
// which every process has loaded (and which the program does not import).
inline DWORD error_of_status(std::uint32_t status) {
    using Convert = ULONG(WINAPI*)(LONG);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError");
    if (found == nullptr) return ERROR_READ_FAULT;
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(found));
    return convert(static_cast<LONG>(status));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Closes now, reporting what CloseHandle reports.
    bool close() {
        if (!valid()) return true;
        return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    }
    // Hands the handle over to the caller, who closes it.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// The path as the file system takes it without the 260-character limit:
// full, "." and ".." resolved, behind "\\?\" ("\\?\UNC\" for a share).
// Device paths ("\\.\pipe\...", and "NUL" or "CON", which the full form
// turns into "\\.\NUL") stay as they are.
inline std::wstring extended(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return given;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return given;  // the call that uses it reports what is wrong
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

inline Handle open_for_reading(const std::filesystem::path& path) {
    return Handle(CreateFileW(extended(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The size of an open regular file; an error for anything else.
inline Result<std::uint64_t> regular_size(const Handle& file) {
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(ErrorCode::NOT_A_REGULAR_FILE);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) == 0) return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

inline Result<> write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t STEP = std::size_t{1} << 30;  // WriteFile takes a 32-bit length
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), STEP));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), piece, &written, nullptr) == 0) return last_error();
        bytes = bytes.subspan(written);
    }
    return Done{};
}

// Writes the parts one after another.
inline Result<> write_all(HANDLE file, std::span<const std::span<const std::uint8_t>> parts) {
    for (const auto& part : parts) {
        auto written = write_all(file, part);
        if (!written) return written;
    }
    return Done{};
}

}  // namespace orrelin::platform::files_internal
