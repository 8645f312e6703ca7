// Writing files on Windows: following links, and replacing or creating the
// file through a temporary file in its folder. Through the wide-character API
// only, so that any name the file system holds works whatever the ANSI code
// page, with full paths in the "\\?\" form, so that no path is cut at 260
// characters.
#include "platform/files.h"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/handle_windows.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace platform {

using namespace files_internal;

namespace {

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
    if (auto written = write_all(stream.get(), parts); !written) return written;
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

// Writes the parts into a new temporary file in `folder`, flushed to disk,
// with the security `security` gives (null: what the folder gives new
// files), and gives its name; removed on any failure.
Result<std::wstring> write_temporary(const fs::path& folder, std::span<const std::span<const std::uint8_t>> parts,
                                     SECURITY_ATTRIBUTES* security, const Progress& progress) {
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
    const auto write = [&file](std::span<const std::uint8_t> piece) { return write_all(file.get(), piece); };
    Result<> filled = files_internal::write_reporting(parts, progress, write);
    if (filled && FlushFileBuffers(file.get()) == 0) filled = last_error();
    // The flush can take a while: told when it is done, with the file still to be moved in.
    if (filled && !progress.advance(1, 1)) filled = run_stopped();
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

}  // namespace

namespace files_internal {

Error name_taken() { return system_error(ERROR_FILE_EXISTS); }

}  // namespace files_internal

// A named temporary file in the destination's folder, flushed to disk, then
// moved over the destination in one step; removed on any failure. A new
// file takes its folder's inherited access, whatever `access` says: Windows
// gives a file no access of its own beside what its folder passes on.
Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts, NewFileAccess,
                      const Progress& progress) {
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
    const auto temporary =
        write_temporary(folder_of(*followed), parts, existing ? owner_only.get() : nullptr, progress);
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
    const auto temporary = write_temporary(folder_of(path), parts, nullptr, Progress{});
    if (!temporary) return temporary.error();
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name taken meanwhile.
    if (MoveFileExW(temporary->c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return Done{};
    const DWORD code = GetLastError();
    DeleteFileW(temporary->c_str());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return taken(ERROR_FILE_EXISTS);
    return system_error(code);
}

}  // namespace platform

}  // namespace orrelin
