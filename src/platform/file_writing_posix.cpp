// Writing files on POSIX systems: finding where a write goes, one name at a
// time with each folder held, and replacing or creating the file there.
#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/files_internal.h"
#include "platform/replace_steps.h"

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
//
// A link of /proc (/proc/self, and a descriptor's /proc/<pid>/fd/N, to which
// /dev/fd/N and /dev/stdout lead) is one the kernel makes up: its text need
// not be a path ("pipe:[1234]", "/x/gone.txt (deleted)"), so it is never
// read. The kernel follows such a link inside a path to the folder it stands
// for; one at the end is the descriptor itself, written into as a stream.

constexpr int MAX_LINKS = 40;

// The folder that holds the name a write goes to, held open, and that name.
struct Place {
    Descriptor folder{-1};    // O_PATH
    std::string name;         // one name in `folder`, never a link once found, but for:
    bool descriptor = false;  // `name` is a link of /proc that stands for a descriptor (or what the kernel makes of it)
};

bool on_proc(int folder) {
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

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
            if (on_proc(place.folder.get())) {
                if (last) {
                    place.name = std::move(name);
                    place.descriptor = true;
                    return place;
                }
                Descriptor reached(::openat(place.folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
                if (!reached.valid()) return system_error(errno);
                struct stat reached_info {};
                if (::fstat(reached.get(), &reached_info) != 0) return system_error(errno);
                if (!S_ISDIR(reached_info.st_mode)) return system_error(ENOTDIR);
                place.folder = std::move(reached);
                continue;
            }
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

// ---- Writing into a descriptor ----

// The flags that the descriptor `name` of a /proc/<pid>/fd (`folder`) was
// opened with, as /proc/<pid>/fdinfo/<name> says; none when it cannot be read.
int flags_of(int folder, const std::string& name) {
    Descriptor info(::openat(folder, ("../fdinfo/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!info.valid()) return 0;
    std::string text(512, '\0');
    const ssize_t got = ::read(info.get(), text.data(), text.size() - 1);
    if (got <= 0) return 0;
    text.resize(static_cast<std::size_t>(got));
    const std::size_t at = text.find("flags:");
    if (at == std::string::npos) return 0;
    return static_cast<int>(std::strtol(text.c_str() + at + 6, nullptr, 8));
}

// The descriptor of this process that `place` (a name in a /proc/<pid>/fd)
// stands for, when it is one of ours and open for writing; otherwise -1.
int own_descriptor(const Place& place) {
    if (place.name.empty() || !std::all_of(place.name.begin(), place.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    struct stat folder_info {};
    if (::fstat(place.folder.get(), &folder_info) != 0) return -1;
    bool ours = false;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        Descriptor folder(::open(own, O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat own_info {};
        ours = ours || (folder.valid() && ::fstat(folder.get(), &own_info) == 0 && own_info.st_dev == folder_info.st_dev &&
                        own_info.st_ino == folder_info.st_ino);
    }
    if (!ours || place.name.size() > 9) return -1;
    const int fd = std::stoi(place.name);
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
}

// Opens what the name in `folder` names for writing, without creating it or
// taking a terminal, with `flags` besides: a pipe that nobody reads yet is
// waited for, as a shell's redirection waits. The descriptor is left
// blocking. On failure it is invalid and errno says why.
Descriptor open_for_writing(int folder, const char* name, int flags) {
    const int writing = O_WRONLY | O_NOCTTY | O_CLOEXEC | flags;
    Descriptor fd(::openat(folder, name, writing | O_NONBLOCK));
    if (!fd.valid() && errno == ENXIO) fd.reset(::openat(folder, name, writing));
    if (fd.valid()) {
        const int now = ::fcntl(fd.get(), F_GETFL);
        if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) {
            const int code = errno;
            fd.reset(-1);
            errno = code;
        }
    }
    return fd;
}

// What a link of /proc at the end of the path stands for, open for writing.
// One of this process's own descriptors open for writing is copied: the same
// open file, written at its offset, appending where it appends, be it a pipe,
// a terminal, a socket or a file since deleted. Anything else is opened
// anew through the link by the kernel, appending where the descriptor was
// opened to append; a regular file behind one that was not is emptied first,
// as a shell's redirection into it empties it.
Result<Descriptor> open_descriptor(const Place& place) {
    if (const int own = own_descriptor(place); own >= 0) {
        Descriptor copy(::fcntl(own, F_DUPFD_CLOEXEC, 0));
        if (!copy.valid()) return system_error(errno);
        return copy;
    }
    const int folder = place.folder.get();
    Descriptor seen(::openat(folder, place.name.c_str(), O_PATH | O_CLOEXEC));
    if (!seen.valid()) return system_error(errno);
    struct stat info {};
    if (::fstat(seen.get(), &info) != 0) return system_error(errno);
    int flags = 0;
    if (S_ISREG(info.st_mode)) flags = (flags_of(folder, place.name) & O_APPEND) != 0 ? O_APPEND : O_TRUNC;
    Descriptor fd = open_for_writing(folder, place.name.c_str(), flags);
    if (!fd.valid()) return system_error(errno);
    return fd;
}

// ---- Replacing a file ----

constexpr const char* ACCESS_LIST = "system.posix_acl_access";

bool no_access_list(int code) { return code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP; }

// Gives the new content `fd` the access list of the old file, read through
// `old` (a descriptor open for reading or writing), or none when that file
// has none (the folder's default list may have given it one), or when `old`
// is -1.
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

// The kernel's rules for what a name in a sticky folder that others may
// write holds (fs.protected_regular and fs.protected_fifos, both at their
// strictest, 2): a regular file or a named pipe there that belongs neither
// to the writer nor to the folder's owner is not opened, whether or not the
// machine turns the rules on. A file or a pipe planted in /tmp by another
// user must not receive what is written.
Result<> may_write_in_sticky(int folder, const struct stat& info) {
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) return Done{};
    struct stat folder_info {};
    if (::fstat(folder, &folder_info) != 0) return system_error(errno);
    const bool sticky = (folder_info.st_mode & S_ISVTX) != 0;
    const bool shared = (folder_info.st_mode & (S_IWOTH | S_IWGRP)) != 0;
    if (!sticky || !shared || info.st_uid == ::geteuid() || info.st_uid == folder_info.st_uid) return Done{};
    return system_error(EACCES);
}

// What the name a write goes to held when it was opened.
struct Found {
    // NOTHING: no such name yet; STREAM: a device or a pipe; MOVED: the name
    // changed since it was found, to be looked at again.
    enum Kind { NOTHING, FILE, STREAM, MOVED } kind = NOTHING;
    Descriptor fd{-1};      // open for writing, or for a FILE that is busy, for reading or not at all
    bool writable = false;  // `fd` is open for writing
    struct stat info {};
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens what `place` names, without creating it, waiting or taking a
// terminal, and says what it is. It is looked at first without being opened
// (a pipe or a device opened is already told of the writer), then opened,
// and everything after is decided on what was opened, never on the name again.
Result<Found> open_found(const Place& place) {
    const int folder = place.folder.get();
    const char* name = place.name.c_str();
    Found found;
    Descriptor seen(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!seen.valid()) {
        if (errno == ENOENT) return found;
        return system_error(errno);
    }
    if (::fstat(seen.get(), &found.info) != 0) return system_error(errno);
    found.kind = Found::MOVED;
    if (S_ISLNK(found.info.st_mode)) return found;
    if (auto allowed = may_write_in_sticky(folder, found.info); !allowed) return allowed.error();
    Descriptor opened = open_for_writing(folder, name, O_NOFOLLOW);
    if (!opened.valid()) {
        const int code = errno;
        if (code == ENOENT || code == ELOOP) return found;  // changed since it was looked at
        // A file the writer may not write (by its mode, its access list, its
        // attributes or its file system) is never replaced, as a shell's
        // redirection refuses it; root may write any, as there. A file that
        // is only busy (a program running, a lease held) may be replaced.
        if (!S_ISREG(found.info.st_mode) || (code != ETXTBSY && code != EWOULDBLOCK)) return system_error(code);
        found.fd.reset(::openat(folder, name, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        if (found.fd.valid() && (::fstat(found.fd.get(), &now) != 0 || !same_file(now, found.info)))
            found.fd.reset(-1);  // another file by now: no access list of it
        found.kind = Found::FILE;
        return found;
    }
    struct stat now {};
    if (::fstat(opened.get(), &now) != 0) return system_error(errno);
    if (!same_file(now, found.info)) return found;  // another file by now, which the rules above did not see
    found.fd = std::move(opened);
    found.writable = true;
    found.info = now;
    found.kind = S_ISREG(now.st_mode) ? Found::FILE : Found::STREAM;
    return found;
}

// An unnamed file is moved into place through /proc/self/fd, which a chroot
// or a sandbox may not have: there the named temporary file is used.
bool unnamed_files_can_be_linked() { return ::access("/proc/self/fd", F_OK) == 0; }

// What came of writing the new content.
// FOLDER_REFUSED and OWNER_NOT_KEPT leave the old file to be written in place.
enum class Outcome { DONE, NAME_TAKEN, FOLDER_REFUSED, OWNER_NOT_KEPT };

void tell_step(files_internal::ReplaceStep step) {
    if (files_internal::replace_step_seen != nullptr) files_internal::replace_step_seen(step);
}

struct Writing {
    const Place& place;
    std::span<const std::span<const std::uint8_t>> parts;
    const Found& found;  // NOTHING for a new file
    mode_t first_mode;
    const Progress& progress;

    // Gives the new file `fd`, before a byte is in it, the old file's owner
    // and group, where it can. An owner that cannot be kept (the writer, not
    // root, replacing a file of another user that it may write) would make
    // the new file the writer's, and its owner and group could then reach it
    // as the old file did not let them: that file is written in place
    // instead. A group that cannot be kept is the writer's own file in a
    // group it is no longer in.
    enum class Owner : std::uint8_t { KEPT, GROUP_LOST, NOT_KEPT };
    Result<Owner> take_owner(int fd) const {
        if (found.kind != Found::FILE) return Owner::KEPT;
        struct stat now {};
        if (::fstat(fd, &now) != 0) return system_error(errno);
        if (now.st_uid == found.info.st_uid && now.st_gid == found.info.st_gid) return Owner::KEPT;
        if (::fchown(fd, found.info.st_uid, found.info.st_gid) == 0) return Owner::KEPT;
        return now.st_uid != found.info.st_uid ? Owner::NOT_KEPT : Owner::GROUP_LOST;
    }

    // Once the new file has taken the old one's name: its access list and its
    // permission bits. Where the group was not kept, only the owner's
    // permissions are, and no access list: the old group's members now count
    // among the others, who must not gain what the group was refused.
    // Set-user and set-group bits are not kept, as a write into the old file
    // would have cleared them.
    Result<> give_access(int fd, bool group_kept) const {
        if (found.kind != Found::FILE) return Done{};
        if (auto listed = copy_access_list(group_kept ? found.fd.get() : -1, fd); !listed) return listed;
        mode_t mode = found.info.st_mode & 0777;
        if (!group_kept) mode &= 0700;
        if (::fchmod(fd, mode) != 0) return system_error(errno);
        return Done{};
    }

    // Fills `fd` and flushes it to the disk.
    Result<> fill(int fd) const {
        const auto write = [fd](std::span<const std::uint8_t> piece) { return write_all(fd, piece); };
        if (auto written = files_internal::write_reporting(parts, progress, write); !written) return written;
        if (::fsync(fd) != 0) return system_error(errno);
        // The flush can take a while: told when it is done, with the file still to be moved in.
        if (!progress.advance(1, 1)) return run_stopped();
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
        const auto owner = take_owner(fd);
        if (!owner) return owner.error();
        if (*owner == Owner::NOT_KEPT) return Outcome::OWNER_NOT_KEPT;
        if (auto filled = fill(fd); !filled) return filled.error();
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (found.kind == Found::NOTHING) return move_in(AT_FDCWD, self.c_str(), AT_SYMLINK_FOLLOW);
        // A link cannot take the place of a file: a temporary name first, for
        // as short a time as can be, with the file still its owner's alone.
        const auto temporary = files_internal::claim_temporary_name({}, [&](const fs::path& name) -> Result<Claim> {
            if (::linkat(AT_FDCWD, self.c_str(), place.folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return Claim::TAKEN;
            if (errno == EEXIST) return Claim::IN_USE;
            return system_error(errno);
        });
        if (!temporary) return temporary.error();
        tell_step(files_internal::ReplaceStep::TEMPORARY_NAMED);
        auto moved = move_in(place.folder.get(), temporary->c_str(), 0);
        if (!moved) {
            ::unlinkat(place.folder.get(), temporary->c_str(), 0);
            return moved;
        }
        tell_step(files_internal::ReplaceStep::MOVED_IN);
        if (auto given = give_access(fd, *owner == Owner::KEPT); !given) return given.error();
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
        bool moved_over = false;  // the temporary name is gone: the file took the old one's
        auto written = [&]() -> Result<Outcome> {
            const auto owner = take_owner(fd.get());
            if (!owner) return owner.error();
            if (*owner == Owner::NOT_KEPT) return Outcome::OWNER_NOT_KEPT;
            if (auto filled = fill(fd.get()); !filled) return filled.error();
            if (found.kind == Found::NOTHING) {
                if (fd.close() != 0) return system_error(errno);
                return move_in(folder, temporary->c_str(), 0);
            }
            tell_step(files_internal::ReplaceStep::TEMPORARY_NAMED);
            auto moved = move_in(folder, temporary->c_str(), 0);
            if (!moved) return moved;
            moved_over = true;
            tell_step(files_internal::ReplaceStep::MOVED_IN);
            if (auto given = give_access(fd.get(), *owner == Owner::KEPT); !given) return given.error();
            if (fd.close() != 0) return system_error(errno);
            return moved;
        }();
        // A new name linked in leaves the temporary one to go; so does any
        // failure before a file was moved over its name.
        if (!moved_over) ::unlinkat(folder, temporary->c_str(), 0);
        return written;
    }

    Result<Outcome> run() const {
        if (unnamed_files_can_be_linked()) {
            // An unnamed file in the destination's folder: a process killed
            // while writing it leaves nothing behind.
            const Descriptor fd(::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, first_mode));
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
    const Descriptor dir(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Writes the parts into a device, a pipe or a descriptor, and closes it.
Result<> write_stream(Descriptor& fd, std::span<const std::span<const std::uint8_t>> parts) {
    auto written = write_all(fd.get(), parts);
    if (written && fd.close() != 0) return system_error(errno);
    return written;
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
        } else if (place->descriptor) {
            // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the descriptor itself.
            auto stream = open_descriptor(*place);
            if (!stream) return stream.error();
            return write_stream(*stream, parts);
        } else {
            auto opened = open_found(*place);
            if (!opened) return opened.error();
            found = std::move(opened).value();
            if (found.kind == Found::MOVED) continue;
            // A device or a pipe (/dev/null, a named pipe, a link to either)
            // is written into, as a shell's redirection does.
            if (found.kind == Found::STREAM) return write_stream(found.fd, parts);
        }
        // A file that replaces another is its owner's alone until it has
        // taken the old file's name, and then takes on the old file's
        // permissions; a new file is made as `access` says.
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
        case Outcome::OWNER_NOT_KEPT:
            // A file the writer may write, in a folder the writer may not or
            // of an owner the writer cannot give a new file to: emptied and
            // written in place, as a shell's redirection does, so it keeps
            // its owner, group, mode and access list. Not in one step: a
            // failure midway leaves it cut short.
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

void (*replace_step_seen)(ReplaceStep) = nullptr;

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
