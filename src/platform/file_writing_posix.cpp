// Writing files on POSIX systems: finding where a write goes, one name at a
// time with each folder held, and replacing or creating the file there.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/files_internal.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace platform {

using files_internal::Claim;
using files_internal::Descriptor;
using files_internal::system_error;
using files_internal::write_all;

namespace {

// ---- Finding where a write goes ----
//
// A write is decided on what is opened, never on a name looked at before: a
// name can change between a look and an open (another program swaps a link,
// a file for a device). The destination's folder is found by walking the
// path one name at a time, each folder held open, and the file itself is
// then opened in the folder held, so every later step (the open, the
// temporary file, the move into place) happens in the very folder that was
// checked.
//
// The walk follows symbolic links as the kernel's own does: their targets
// read against the link's folder, at most 40 links in all, the ones inside
// the path counted with those at its end. A link in a sticky folder that
// anyone may write (/tmp) is followed only when it belongs to the writer or
// to the folder's owner, the kernel's rule for such folders
// (fs.protected_symlinks), kept whether or not the machine turns it on: a
// link planted there by another user must not lead a write into a file of the
// writer's.

constexpr int MAX_LINKS = 40;

// The folder that holds the name a write goes to, held open, and that name.
struct Place {
    Descriptor folder{-1};  // O_PATH
    std::string name;       // one name in `folder`, never a link once found
};

// The link `link` (an O_PATH descriptor of the link itself), which sits in
// `folder`, may be followed.
Result<> may_follow(int folder, int link) {
    struct stat folder_info {};
    struct stat link_info {};
    if (::fstat(folder, &folder_info) != 0 || ::fstat(link, &link_info) != 0) return system_error(errno);
    const bool sticky_for_all = (folder_info.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (!sticky_for_all || link_info.st_uid == ::geteuid() || link_info.st_uid == folder_info.st_uid) return Done{};
    return system_error(EACCES);
}

// The names of `path`, empty ones and "." left out; a path of no names ("/")
// or one that ends in a separator ends in "." (which names its folder, so a
// write to it is refused as one to a folder).
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    if (names.empty() || path.back() == '/') names.emplace_back(".");
    return names;
}

Result<int> open_root_of(const std::string& path, int current) {
    const int fd = path.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : ::openat(current, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    return fd;
}

// Where a write to `path` goes: its last name, or, when `follow_last` and
// that name is a link, the end of its chain. The name found may not exist yet.
Result<Place> find_place(const fs::path& path, bool follow_last) {
    if (path.empty()) return system_error(ENOENT);
    Place place;
    auto root = open_root_of(path.native(), AT_FDCWD);
    if (!root) return root.error();
    place.folder.reset(*root);
    std::deque<std::string> left;
    for (auto& name : names_of(path.native())) left.push_back(std::move(name));
    int links = 0;
    std::string target(4096, '\0');  // the longest target a link holds on Linux
    while (!left.empty()) {
        std::string name = std::move(left.front());
        left.pop_front();
        const bool last = left.empty();
        if (last && (!follow_last || name == "." || name == "..")) {
            place.name = std::move(name);
            return place;
        }
        Descriptor entry(::openat(place.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.valid()) {
            if (last && errno == ENOENT) {  // a new file, or what a dangling link names
                place.name = std::move(name);
                return place;
            }
            return system_error(errno);
        }
        struct stat info {};
        if (::fstat(entry.get(), &info) != 0) return system_error(errno);
        if (S_ISLNK(info.st_mode)) {
            if (links++ >= MAX_LINKS) return system_error(ELOOP);
            auto allowed = may_follow(place.folder.get(), entry.get());
            if (!allowed) return allowed.error();
            const ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
            if (length < 0) return system_error(errno);
            if (static_cast<std::size_t>(length) == target.size()) return system_error(ENAMETOOLONG);
            if (length == 0) return system_error(ENOENT);
            const std::string holds = target.substr(0, static_cast<std::size_t>(length));
            if (holds.starts_with('/')) {
                auto from = open_root_of(holds, place.folder.get());
                if (!from) return from.error();
                place.folder.reset(*from);
            }
            const auto names = names_of(holds);
            left.insert(left.begin(), names.begin(), names.end());
            continue;
        }
        if (last) {
            place.name = std::move(name);
            return place;
        }
        if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
        place.folder.reset(entry.release());
    }
    place.name = ".";
    return place;
}

// ---- Replacing a file ----

constexpr const char* ACCESS_LIST = "system.posix_acl_access";

bool no_access_list(int code) { return code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP; }

// Gives the new content `fd` the access list of the old file, read through
// `old` (a descriptor open for reading or writing), or none when that file
// has none (the folder's default list may have given it one). An old file
// that could not be opened gives none either, which grants nobody more.
Result<> copy_access_list(int old, int fd) {
    const ssize_t size = old < 0 ? -1 : ::fgetxattr(old, ACCESS_LIST, nullptr, 0);
    if (size > 0) {
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(old, ACCESS_LIST, list.data(), list.size());
        if (got > 0 && ::fsetxattr(fd, ACCESS_LIST, list.data(), static_cast<std::size_t>(got), 0) == 0) return Done{};
    }
    if (::fremovexattr(fd, ACCESS_LIST) != 0 && !no_access_list(errno)) return system_error(errno);
    return Done{};
}

// Gives the new content `fd` what the old file had (`info`, read through
// `old`): owner and group where the process may set them, the access list
// and the permission bits. A group that cannot be kept loses the permissions
// of the old group, which belonged to other people. Set-user and set-group
// bits are not kept, as a write into the old file would have cleared them.
Result<> keep_access(int fd, int old, const struct stat& info) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return system_error(errno);
    if ((now.st_uid != info.st_uid || now.st_gid != info.st_gid) && ::fchown(fd, info.st_uid, info.st_gid) != 0 &&
        now.st_gid != info.st_gid) {
        const int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);  // a group of ours
        (void)ignored;
    }
    if (::fstat(fd, &now) != 0) return system_error(errno);
    auto listed = copy_access_list(old, fd);
    if (!listed) return listed;
    mode_t mode = info.st_mode & 0777;
    if (now.st_gid != info.st_gid) mode &= ~static_cast<mode_t>(070);
    if (::fchmod(fd, mode) != 0) return system_error(errno);
    return Done{};
}

// What the name a write goes to held when it was opened.
struct Found {
    // NOTHING: no such name yet; STREAM: a device or a pipe; MOVED: the name
    // turned into a link since it was found, to be looked at again.
    enum Kind { NOTHING, FILE, STREAM, MOVED } kind = NOTHING;
    Descriptor fd{-1};      // open for writing, or for a FILE the writer may not write, for reading or not at all
    bool writable = false;  // `fd` is open for writing
    struct stat info {};
};

bool cannot_be_written(int code) {
    return code == EACCES || code == EPERM || code == EROFS || code == ETXTBSY || code == EWOULDBLOCK;
}

// Opens what `place` names, without creating it, waiting or taking a
// terminal, and says what it is. Everything after is decided on what was
// opened, never on the name again.
Result<Found> open_found(const Place& place) {
    const int folder = place.folder.get();
    const char* name = place.name.c_str();
    constexpr int WRITING = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    Found found;
    found.fd.reset(::openat(folder, name, WRITING | O_NONBLOCK));
    // A pipe that nobody reads yet: waits for a reader, as a shell's redirection does.
    if (!found.fd.valid() && errno == ENXIO) found.fd.reset(::openat(folder, name, WRITING));
    if (!found.fd.valid()) {
        const int code = errno;
        if (code == ENOENT) return found;
        if (code == ELOOP) {
            found.kind = Found::MOVED;
            return found;
        }
        if (!cannot_be_written(code)) return system_error(code);
        // Not to be written by this process, yet a file may still be
        // replaced by one of its own where the folder lets it.
        Descriptor seen(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!seen.valid()) return system_error(errno == ENOENT ? code : errno);
        if (::fstat(seen.get(), &found.info) != 0) return system_error(errno);
        if (S_ISLNK(found.info.st_mode)) {
            found.kind = Found::MOVED;
            return found;
        }
        if (!S_ISREG(found.info.st_mode)) return system_error(code);
        found.kind = Found::FILE;
        // Read only for its access list; it may not open at all.
        found.fd.reset(::openat(folder, name, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        return found;
    }
    found.writable = true;
    if (::fstat(found.fd.get(), &found.info) != 0) return system_error(errno);
    if (S_ISREG(found.info.st_mode)) {
        found.kind = Found::FILE;
        return found;
    }
    found.kind = Found::STREAM;
    const int flags = ::fcntl(found.fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(found.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_error(errno);
    return found;
}

// An unnamed file is moved into place through /proc/self/fd, which a chroot
// or a sandbox may not have: there the named temporary file is used.
bool unnamed_files_can_be_linked() { return ::access("/proc/self/fd", F_OK) == 0; }

// What came of writing the new content.
enum class Outcome { DONE, NAME_TAKEN, FOLDER_REFUSED };

struct Writing {
    const Place& place;
    std::span<const std::span<const std::uint8_t>> parts;
    const Found& found;  // NOTHING for a new file
    mode_t first_mode;
    const Progress& progress;

    // Fills `fd` and gives it what the old file had.
    Result<> finish(int fd) const {
        const auto write = [fd](std::span<const std::uint8_t> piece) { return write_all(fd, piece); };
        if (auto written = files_internal::write_reporting(parts, progress, write); !written) return written;
        if (::fsync(fd) != 0) return system_error(errno);
        // The flush can take a while: told when it is done, with the file still to be moved in.
        if (!progress.advance(1, 1)) return run_stopped();
        if (found.kind == Found::FILE) return keep_access(fd, found.fd.get(), found.info);
        return Done{};
    }

    // Moves the temporary file `from` (in the folder) to the name: a new name
    // is linked, and fails when it was taken meanwhile; an old file is
    // replaced in one step.
    Result<Outcome> move_in(int from_folder, const char* from, int flags) const {
        const int folder = place.folder.get();
        const char* name = place.name.c_str();
        if (found.kind == Found::NOTHING) {
            if (::linkat(from_folder, from, folder, name, flags) == 0) return Outcome::DONE;
            if (errno == EEXIST) return Outcome::NAME_TAKEN;
            return system_error(errno);
        }
        if (::renameat(from_folder, from, folder, name) != 0) return system_error(errno);
        return Outcome::DONE;
    }

    Result<Outcome> through_unnamed_file(int fd) const {
        auto finished = finish(fd);
        if (!finished) return finished.error();
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (found.kind == Found::NOTHING) return move_in(AT_FDCWD, self.c_str(), AT_SYMLINK_FOLLOW);
        // A link cannot take the place of a file: a temporary name first.
        const auto temporary = files_internal::claim_temporary_name({}, [&](const fs::path& name) -> Result<Claim> {
            if (::linkat(AT_FDCWD, self.c_str(), place.folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return Claim::TAKEN;
            if (errno == EEXIST) return Claim::IN_USE;
            return system_error(errno);
        });
        if (!temporary) return temporary.error();
        auto moved = move_in(place.folder.get(), temporary->c_str(), 0);
        if (!moved) ::unlinkat(place.folder.get(), temporary->c_str(), 0);
        return moved;
    }

    Result<Outcome> through_named_file() const {
        Descriptor fd(-1);
        const int folder = place.folder.get();
        bool refused = false;
        const auto temporary = files_internal::claim_temporary_name({}, [&](const fs::path& name) -> Result<Claim> {
            fd.reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first_mode));
            if (fd.valid()) return Claim::TAKEN;
            if (errno == EEXIST) return Claim::IN_USE;
            refused = errno == EACCES;
            return system_error(errno);
        });
        if (!temporary) {
            if (refused) return Outcome::FOLDER_REFUSED;
            return temporary.error();
        }
        Result<Outcome> moved = Outcome::DONE;
        if (auto finished = finish(fd.get()); !finished) moved = finished.error();
        else if (fd.close() != 0) moved = system_error(errno);
        else moved = move_in(folder, temporary->c_str(), 0);
        // A new name linked in leaves the temporary one to go; so does any failure.
        if (!moved || *moved != Outcome::DONE || found.kind == Found::NOTHING)
            ::unlinkat(folder, temporary->c_str(), 0);
        return moved;
    }

    Result<Outcome> run() const {
        if (unnamed_files_can_be_linked()) {
            // An unnamed file in the destination's folder: a process killed
            // while writing it leaves nothing behind.
            Descriptor fd(::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, first_mode));
            if (fd.valid()) return through_unnamed_file(fd.get());
            if (errno == EACCES) return Outcome::FOLDER_REFUSED;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_error(errno);
        }
        // File systems without unnamed files: a named temporary file, removed on failure.
        return through_named_file();
    }
};

// The system's words for a name that is taken, with the name.
Error name_exists(const Place& place) {
    return fail(ErrorCode::SYSTEM, system_error(EEXIST).message + ": " + place.name);
}

void flush_folder(const Place& place) {
    Descriptor dir(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Writes `parts` to what `path` names, under the rules of replace_file
// (`replace`) or create_new_file.
Result<> write_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts, NewFileAccess access,
                    bool replace, const Progress& progress) {
    // A name that another program takes or changes between the open and the
    // move is looked at again, a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto place = find_place(path, replace);
        if (!place) return place.error();
        Found found;
        if (!replace) {
            // Refused before a byte is written; the link below refuses a name
            // taken meanwhile.
            struct stat taken {};
            if (::fstatat(place->folder.get(), place->name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                return name_exists(*place);
        } else {
            auto opened = open_found(*place);
            if (!opened) return opened.error();
            found = std::move(opened).value();
            if (found.kind == Found::MOVED) continue;
            // A device or a pipe (/dev/null, a named pipe, a link to either)
            // is written into, as a shell's redirection does.
            if (found.kind == Found::STREAM) {
                auto written = write_all(found.fd.get(), parts);
                if (written && found.fd.close() != 0) return system_error(errno);
                return written;
            }
        }
        // A file that replaces another is its owner's alone until it has
        // taken on the old file's permissions; a new file is made as `access` says.
        const mode_t first_mode = found.kind == Found::FILE || access == NewFileAccess::OWNER_ONLY ? 0600 : 0666;
        const Writing writing{*place, parts, found, first_mode, progress};
        auto written = writing.run();
        if (!written) return written.error();
        switch (*written) {
        case Outcome::DONE: flush_folder(*place); return Done{};
        case Outcome::NAME_TAKEN:
            if (!replace) return name_exists(*place);
            continue;
        case Outcome::FOLDER_REFUSED:
            // A file the writer may write, in a folder the writer may not:
            // emptied and written in place, as a shell's redirection does.
            // Not in one step: a failure midway leaves it cut short.
            if (found.kind != Found::FILE || !found.writable) return system_error(EACCES);
            if (::ftruncate(found.fd.get(), 0) != 0) return system_error(errno);
            if (auto filled = write_all(found.fd.get(), parts); !filled) return filled;
            if (::fsync(found.fd.get()) != 0 || found.fd.close() != 0) return system_error(errno);
            return Done{};
        }
    }
    return system_error(EAGAIN);
}

}  // namespace

namespace files_internal {

Error name_taken() { return system_error(EEXIST); }

}  // namespace files_internal

Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts,
                      NewFileAccess access, const Progress& progress) {
    return write_file(path, parts, access, true, progress);
}

Result<> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, NewFileAccess access) {
    const std::span<const std::uint8_t> parts[] = {bytes};
    return write_file(path, parts, access, false, Progress{});
}

}  // namespace platform

}  // namespace orrelin
