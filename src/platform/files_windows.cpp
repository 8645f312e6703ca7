// File services on Windows, through the wide-character API only, so that any
// name the file system holds works whatever the ANSI code page.
#include "platform/files.h"

#include <windows.h>
#include <winternl.h>

#include <random>
#include <string>
#include <utility>

#include "platform/mapped_ranges.h"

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

// ---- Pages of a mapped file that cannot be read ----
//
// A page of a view that the system cannot bring in (a network drive that went
// away, a failing disk) raises EXCEPTION_IN_PAGE_ERROR at the read. (Cutting a
// file short while it is mapped is refused by Windows itself.) The handler
// looks the address up among our views; for one of ours it puts zero pages in
// place of the whole view, at the same address, notes the error and lets the
// read run again on zeros. A view cannot be changed in part, so pages read
// before also read as zeros from then on; the reader's result is thrown away
// for the error anyway. Any other exception goes on to the next handler.

LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    mapped_ranges::Range* range = mapped_ranges::find(static_cast<std::uintptr_t>(record->ExceptionInformation[1]));
    if (range == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    void* view = reinterpret_cast<void*>(range->begin.load());
    const std::size_t size = range->size.load();
    if (UnmapViewOfFile(view) == 0) return EXCEPTION_CONTINUE_SEARCH;
    if (VirtualAlloc(view, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != view) return EXCEPTION_CONTINUE_SEARCH;
    // The third parameter is the status of the read that failed.
    auto status = static_cast<std::uint32_t>(record->NumberParameters >= 3 ? record->ExceptionInformation[2] : 0);
    if (status == 0) status = static_cast<std::uint32_t>(EXCEPTION_IN_PAGE_ERROR);
    range->fault.store(status);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

Result<MappedFile> MappedFile::open(const fs::path& path) {
    static const bool handled = AddVectoredExceptionHandler(1, on_exception) != nullptr;
    if (!handled) return last_error();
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
    mapped.slot_ = mapped_ranges::add(view, mapped.size_);
    if (mapped.slot_ < 0) return system_error(ERROR_TOO_MANY_OPEN_FILES);  // no room to watch it: not mapped at all
    return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

// The handler forgets the view before it goes; a view the handler turned
// into zero pages is freed as such.
void MappedFile::release() {
    bool zeros = false;
    if (slot_ >= 0) {
        zeros = mapped_ranges::table[slot_].fault.load() != 0;
        mapped_ranges::remove(slot_);
    }
    if (data_ != nullptr) {
        void* view = const_cast<std::uint8_t*>(data_);
        if (zeros) VirtualFree(view, 0, MEM_RELEASE);
        else UnmapViewOfFile(view);
    }
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

Result<> MappedFile::status() const {
    if (slot_ < 0) return Done{};
    const std::uint32_t fault = mapped_ranges::table[slot_].fault.load();
    if (fault != 0) return system_error(RtlNtStatusToDosError(static_cast<NTSTATUS>(fault)));
    return Done{};
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    const Handle file = open_for_reading(path);
    if (!file.valid()) return last_error();
    auto size = regular_size(file);
    if (!size) return std::move(size).error();
    if (*size > SIZE_MAX) return system_error(ERROR_NOT_ENOUGH_MEMORY);
    // The size is known up front, so the buffer is never reallocated (and no
    // stray copy of a secret is left in freed memory).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, std::size_t{1} << 30));
        DWORD got = 0;
        if (ReadFile(file.get(), bytes.data() + filled, piece, &got, nullptr) == 0) return last_error();
        if (got == 0) break;  // the file shrank
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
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

}  // namespace platform
