// File services on Windows, through the wide-character API only, so that any
// name the file system holds works whatever the ANSI code page, and with
// full paths in the "\\?\" form, so that no path is cut at 260 characters.
#include "platform/files.h"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/files_internal.h"
#include "platform/mapped_ranges.h"

namespace fs = std::filesystem;

namespace platform {

using files_internal::Claim;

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
    return fail(ErrorCode::SYSTEM, message);
}

Error last_error() { return system_error(GetLastError()); }

// The error code for a status of the kernel's (an NTSTATUS), through ntdll,
// which every process has loaded (and which the program does not import).
DWORD error_of_status(std::uint32_t status) {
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
std::wstring extended(const fs::path& path) {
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

Handle open_for_reading(const fs::path& path) {
    return Handle(CreateFileW(extended(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The size of an open regular file; an error for anything else.
Result<std::uint64_t> regular_size(const Handle& file) {
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(ErrorCode::NOT_A_REGULAR_FILE);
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

// ---- Replacing a file ----

// Symbolic links followed before the chain is called a loop, as Windows does.
constexpr int MAX_LINKS = 63;

// The part of a reparse point's data that a symbolic link fills
// (REPARSE_DATA_BUFFER, whose header needs the driver kit's headers).
struct SymbolicLinkData {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;  // in bytes from `names`
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags;  // SYMBOLIC_LINK_RELATIVE
    WCHAR names[1];
};
constexpr ULONG SYMBOLIC_LINK_RELATIVE = 1;

// The target a symbolic link holds, or nothing for any other kind of file
// (a reparse point that is no link, such as a file stored in the cloud, is a
// file to replace).
Result<std::optional<fs::path>> link_target(const fs::path& path) {
    Handle link(CreateFileW(extended(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.valid()) return last_error();
    std::vector<std::uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
        return last_error();
    }
    const auto* data = reinterpret_cast<const SymbolicLinkData*>(buffer.data());
    const std::size_t names_at = offsetof(SymbolicLinkData, names);
    if (got < names_at || data->tag != IO_REPARSE_TAG_SYMLINK ||
        names_at + data->substitute_offset + data->substitute_length > got) {
        return std::optional<fs::path>();
    }
    std::wstring target(data->names + data->substitute_offset / sizeof(WCHAR), data->substitute_length / sizeof(WCHAR));
    if ((data->flags & SYMBOLIC_LINK_RELATIVE) != 0) return std::optional<fs::path>(path.parent_path() / target);
    // An absolute target is in the system's own form: "\??\C:\..." or "\??\UNC\server\share\...".
    if (target.starts_with(L"\\??\\UNC\\")) target = L"\\\\" + target.substr(8);
    else if (target.starts_with(L"\\??\\")) target = target.substr(4);
    return std::optional<fs::path>(fs::path(target));
}

// What writing to `path` reaches: `path` itself, or the end of the chain of
// symbolic links it names, each relative target read against its link's
// folder. The end may not exist yet.
Result<fs::path> follow_links(const fs::path& path) {
    fs::path current = path;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        const DWORD attributes = GetFileAttributesW(extended(current).c_str());
        // Not there (a new file, or what a dangling link names), or not to be
        // looked at: the writing reports what is wrong.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return current;
        auto next = link_target(current);
        if (!next) return std::move(next).error();
        if (!next->has_value()) return current;
        current = std::move(**next);
    }
    return system_error(ERROR_CANT_RESOLVE_FILENAME);
}

// A security descriptor that lets only the running user in, for the content
// of a file that replaces another until it takes on the old file's own.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool known = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size) != 0;
        CloseHandle(token);
        if (!known) return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        if (InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) == 0 ||
            AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) == 0 ||
            InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) == 0 ||
            SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) == 0 ||
            SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
            return;
        }
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
        ready_ = true;
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    // Null, and so the folder's inherited access, when the user could not be found.
    SECURITY_ATTRIBUTES* get() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<std::uint8_t> user_, acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// Writes the parts into a device or a pipe, which is no file in a folder
// that a temporary file could take the place of.
Result<> write_into(const std::wstring& device, std::span<const std::span<const std::uint8_t>> parts) {
    Handle stream(CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!stream.valid()) return last_error();
    for (const auto& part : parts) {
        auto written = write_all(stream.get(), part);
        if (!written) return written;
    }
    if (!stream.close()) return last_error();
    return Done{};
}

// Moves the finished temporary file over `target`. An existing file is
// replaced by ReplaceFileW, which gives the new content the old file's
// security descriptor, attributes and identity; a new one is moved in.
Result<> move_in(const std::wstring& temporary, const std::wstring& target, bool existing) {
    if (existing) {
        if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0) {
            return Done{};
        }
        const DWORD code = GetLastError();
        // The old file went away meanwhile (ERROR_FILE_NOT_FOUND), or was
        // removed and the new one could not take its name
        // (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the new content is moved in.
        // Anything else left the old file as it was.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return system_error(code);
    }
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return last_error();
    }
    return Done{};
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

Error name_taken() { return system_error(ERROR_FILE_EXISTS); }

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

// Writes the parts into a new temporary file in `folder`, flushed to disk,
// with the security `security` gives (null: what the folder gives new
// files), and gives its name; removed on any failure.
Result<std::wstring> write_temporary(const fs::path& folder, std::span<const std::span<const std::uint8_t>> parts,
                                     SECURITY_ATTRIBUTES* security) {
    Handle file(INVALID_HANDLE_VALUE);
    const auto claimed = files_internal::claim_temporary_name(folder, [&](const fs::path& name) -> Result<Claim> {
        file.reset(CreateFileW(extended(name).c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        if (file.valid()) return Claim::TAKEN;
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Claim::IN_USE;
        return system_error(code);
    });
    if (!claimed) return claimed.error();
    std::wstring temporary = extended(*claimed);
    Result<> filled = Done{};
    for (const auto& part : parts) {
        filled = write_all(file.get(), part);
        if (!filled) break;
    }
    if (filled && FlushFileBuffers(file.get()) == 0) filled = last_error();
    if (filled && !file.close()) filled = last_error();
    if (!filled) {
        file.close();
        DeleteFileW(temporary.c_str());
        return filled.error();
    }
    return temporary;
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(L".") : folder;
}

// A named temporary file in the destination's folder, flushed to disk, then
// moved over the destination in one step; removed on any failure. A new
// file takes its folder's inherited access, whatever `access` says: Windows
// gives a file no access of its own beside what its folder passes on.
Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts, NewFileAccess) {
    const auto followed = follow_links(path);
    if (!followed) return followed.error();
    const std::wstring target = extended(*followed);
    // A device or a pipe ("NUL", "\\.\pipe\...") is written into.
    if (target.starts_with(L"\\\\.\\")) return write_into(target, parts);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool existing = attributes != INVALID_FILE_ATTRIBUTES;
    if (existing && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return system_error(ERROR_ACCESS_DENIED);
    // A file that replaces another is its user's alone until it takes on the
    // old file's security; a new file gets what the folder gives new files.
    OwnerOnly owner_only;
    const auto temporary = write_temporary(folder_of(*followed), parts, existing ? owner_only.get() : nullptr);
    if (!temporary) return temporary.error();
    auto moved = move_in(*temporary, target, existing);
    if (!moved) DeleteFileW(temporary->c_str());
    return moved;
}

Result<> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, NewFileAccess) {
    const std::wstring target = extended(path);
    const std::wstring name = path.filename().native();
    const auto taken = [&](DWORD code) {
        return fail(ErrorCode::SYSTEM,
                    system_error(code).message + ": " + utf8_of(name.c_str(), static_cast<int>(name.size())));
    };
    // A name of any kind, a link included, is never replaced or followed.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return taken(ERROR_FILE_EXISTS);
    const std::span<const std::uint8_t> parts[] = {bytes};
    const auto temporary = write_temporary(folder_of(path), parts, nullptr);
    if (!temporary) return temporary.error();
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name taken meanwhile.
    if (MoveFileExW(temporary->c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return Done{};
    const DWORD code = GetLastError();
    DeleteFileW(temporary->c_str());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return taken(ERROR_FILE_EXISTS);
    return system_error(code);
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
