// Reading files on Windows: whole files mapped, with the handler that turns
// a page that cannot be read into zeros and an error, and files read through
// a handle. Through the wide-character API only, with full paths in the
// "\\?\" form.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/files_internal.h"
#include "platform/handle_windows.h"
#include "platform/mapped_ranges.h"
#include "platform/secure_wipe.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace platform {

using namespace files_internal;

namespace {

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

namespace files_internal {

// A view the handler turned into zero pages is freed as such.
void unmap(const std::uint8_t* data, std::size_t, bool zeroed) {
    void* view = const_cast<std::uint8_t*>(data);
    if (zeroed) VirtualFree(view, 0, MEM_RELEASE);
    else UnmapViewOfFile(view);
}

void close_input(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace files_internal

Result<MappedFile> MappedFile::open(const fs::path& path) {
    // The handler comes before the first view, once, ahead of any other.
    static const DWORD unhandled = AddVectoredExceptionHandler(1, on_exception) != nullptr ? 0 : GetLastError();
    if (unhandled != 0) return system_error(unhandled);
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

Result<> MappedFile::status() const {
    if (slot_ < 0) return Done{};
    const std::uint32_t fault = mapped_ranges::table[slot_].fault.load();
    if (fault != 0) return system_error(error_of_status(fault));
    return Done{};
}

// Only disk files are opened (regular_size), whatever `readable` says, so the
// size is always known here.
Result<InputFile> InputFile::open(const fs::path& path, Readable /*readable*/) {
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

Result<std::vector<std::uint8_t>> InputFile::read_all(std::uint64_t limit) {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // The size is known up front, so the buffer is never reallocated (and no
    // stray copy of a secret is left in freed memory). The byte past the
    // limit tells a file that holds more from one that holds just that much.
    const std::uint64_t most = std::min<std::uint64_t>(limit, SIZE_MAX - 1) + 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size_.value_or(0), most)));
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

}  // namespace orrelin
