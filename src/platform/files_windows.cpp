// File services on Windows, through the wide-character API only, so that any
// name the file system holds works whatever the ANSI code page.
#include "platform/files.h"

#include <windows.h>

#include <random>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string utf8_of(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's own text for an error code, without its line ending.
Error system_error(DWORD code) {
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
    return Error{std::move(message)};
}

Error last_error() { return system_error(GetLastError()); }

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

private:
    HANDLE handle_;
};

Handle open_for_reading(const fs::path& path) {
    return Handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The size of an open regular file; an error for anything else.
Result<std::uint64_t> regular_size(const Handle& file) {
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail("Not a regular file");
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) == 0) return last_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<> write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t STEP = std::size_t{1} << 30;  // WriteFile takes a 32-bit length
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), STEP));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), piece, &written, nullptr) == 0) return last_error();
        bytes = bytes.subspan(written);
    }
    return Done{};
}

std::wstring random_suffix() {
    static constexpr wchar_t DIGITS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::wstring suffix(10, L'x');
    for (wchar_t& c : suffix) c = DIGITS[device() % (sizeof DIGITS / sizeof DIGITS[0] - 1)];
    return suffix;
}

}  // namespace

Result<MappedFile> MappedFile::open(const fs::path& path) {
    const Handle file = open_for_reading(path);
    if (!file.valid()) return last_error();
    auto size = regular_size(file);
    if (!size) return std::move(size).error();
    if (*size > SIZE_MAX) return system_error(ERROR_NOT_ENOUGH_MEMORY);
    MappedFile mapped;
    mapped.size_ = static_cast<std::size_t>(*size);
    if (mapped.size_ == 0) return mapped;  // an empty file cannot be mapped
    const Handle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return last_error();
    // The view keeps the mapping and the file open after both handles are closed.
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return last_error();
    mapped.data_ = static_cast<const std::uint8_t*>(view);
    return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) UnmapViewOfFile(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) UnmapViewOfFile(data_);
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::move(file).error();
    return file->read_all();
}

Result<> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> parts[] = {bytes};
    return replace_file(path, std::span<const std::span<const std::uint8_t>>(parts));
}

// A named temporary file in the destination's folder, flushed to disk, then
// moved over the destination in one step; removed on any failure.
Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = L".";
    for (int attempt = 0;; ++attempt) {
        const fs::path temporary = folder / (L"." + path.filename().native() + L"." + random_suffix() + L".tmp");
        Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (!file.valid()) {
            const DWORD code = GetLastError();
            if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && attempt < 16) continue;
            return system_error(code);
        }
        Result<> filled = Done{};
        for (const auto& part : parts) {
            filled = write_all(file.get(), part);
            if (!filled) break;
        }
        if (filled && FlushFileBuffers(file.get()) == 0) filled = last_error();
        if (filled && !file.close()) filled = last_error();
        if (filled && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            filled = last_error();
        }
        if (!filled) {
            file.close();
            DeleteFileW(temporary.c_str());
        }
        return filled;
    }
}

// Only disk files are opened (regular_size), so the size is always known here.
Result<InputFile> InputFile::open(const fs::path& path) {
    Handle file = open_for_reading(path);
    if (!file.valid()) return last_error();
    auto size = regular_size(file);
    if (!size) return std::move(size).error();
    if (*size > SIZE_MAX) return system_error(ERROR_NOT_ENOUGH_MEMORY);
    InputFile opened;
    opened.size_ = *size;
    opened.handle_ = reinterpret_cast<std::intptr_t>(file.release());
    return opened;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::vector<std::uint8_t>> InputFile::read_all() {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // The size is known up front, so the buffer is never reallocated (and no
    // stray copy of a secret is left in freed memory).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_.value_or(0)));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, std::size_t{1} << 30));
        DWORD got = 0;
        if (ReadFile(file, bytes.data() + filled, piece, &got, nullptr) == 0) return last_error();
        if (got == 0) break;  // the file shrank
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace platform
