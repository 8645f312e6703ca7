// File services of the operating system. Errors carry the system's own text
// ("No such file or directory").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/progress.h"
#include "base/result.h"

namespace orrelin::platform {

// A whole file, mapped read-only: only the pages that are read are brought
// into memory, so a reader that stops early costs what it read.
//
// A page that cannot be read while the file is mapped (another program cut
// the file short, a disk or network drive failed) does not crash the
// program: from that page on the mapping reads as zeros, so the reader runs
// to its end on bytes that mean nothing, and `status()` gives the system's
// error. Whoever reads a mapping checks `status()` after reading and reports
// its error instead of what was read.
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    // Success while every page read so far came from the file; otherwise the
    // system's error for the page that could not be read ("Input/output error").
    Result<> status() const;

private:
    MappedFile() = default;
    void release();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // the mapping's entry in the fault handler's table (mapped_ranges.h)
};

// Who may read a file that the writing below creates.
enum class NewFileAccess : std::uint8_t {
    // What the system gives any new file: on Linux 0666 less the umask (or
    // what a folder's default access list says), on Windows the folder's
    // inherited access. For a vault, which is meant to be shared.
    ANY_NEW_FILE,
    // On Linux only its owner (0600, less the umask); on Windows the folder's
    // inherited access, as ANY_NEW_FILE. For a revealed secret.
    OWNER_ONLY,
};

// Writes `bytes` as the whole content of `path`, through a temporary file in
// the folder of the file written that is flushed to disk and then moved over
// it in one step. On any failure the temporary file is removed, so an
// existing file keeps its content and no partial file is ever left behind.
// On Linux the content goes into an unnamed file first, so a process killed
// while writing leaves nothing; where the file system cannot make one, or
// /proc is missing (a chroot, a sandbox), and on Windows, a killed process
// may leave the hidden temporary file.
//
// - What `path` names is opened once, and everything after is decided on
//   what was opened, never on the name looked at again: a regular file is
//   replaced in its own folder, a device or a pipe (/dev/null, a named pipe)
//   is written into as a stream through the descriptor held, never replaced
//   by a regular file; a folder is refused; a name that does not exist is
//   created, with the access `access` says.
// - A descriptor named through /proc (/proc/self/fd/N, and /dev/fd/N,
//   /dev/stdout and a shell's >(...), which lead there) is the descriptor
//   itself (Linux): one of the process's own, open for writing, is written
//   through a copy of it, at its offset, appending where it was opened to
//   append, be it a pipe, a terminal, a socket or a file since deleted;
//   another process's (or one not open for writing) is opened anew through
//   its link, appending where it appends and otherwise emptying a regular
//   file first, as a shell's redirection would. Never replaced, and the
//   link's text ("pipe:[1234]", "/x/gone.txt (deleted)") never read as a path.
// - A file the writer may not write is never replaced: "Permission denied"
//   (or the system's words for a file system that is read-only, a file that
//   is immutable), as a shell's redirection refuses it; root, as there, may
//   write any file. A file that is only busy (a program running) is replaced.
// - A replaced file keeps its permissions: its owner and group, its mode and
//   its access list on Linux (set-user and set-group bits aside); on Windows
//   its security descriptor and attributes. It never gives anyone access the
//   old file did not: on Linux a file whose owner cannot be kept (the writer,
//   not root, replacing another user's file that it may write) is written in
//   place, as below, for a new one would be the writer's; the writer's own
//   file of a group it is no longer in is replaced by one of the writer's
//   group with the owner's permissions alone and no access list, since the
//   old group's members now count among the others.
// - A file the writer may write in a folder the writer may not, or whose
//   owner cannot be kept (Linux), is emptied and written in place, as a
//   shell's redirection does: not in one step, so a failure midway leaves it
//   cut short.
// - A symbolic link at `path` is followed, through every link of a chain, at
//   the moment of writing: the file it leads to is written, in that file's
//   folder, and the link stays. A link to a file that does not exist yet
//   makes that file. On Linux links are followed as the kernel follows them
//   (40 in all, those inside the path counted too), and a link in a sticky
//   folder that anyone may write (/tmp) only when it belongs to the writer
//   or to the folder's owner, whether or not the system enforces that rule
//   itself: otherwise "Permission denied". A file with several hard links is
//   replaced under this one name only: its other names keep the old content.
// - On Linux a regular file or a named pipe in a sticky folder that others
//   may write (/tmp; also one only its group may write) is written only when
//   it belongs to the writer or to the folder's owner, whatever the system's
//   fs.protected_regular and fs.protected_fifos say: otherwise "Permission
//   denied", and nothing is written. These are the kernel's rules at their
//   strictest, 2 (Debian sets 2 for files and 1, world-writable folders
//   only, for pipes): a file or a pipe another user planted never receives
//   the secret.
// - The temporary file's name has a fixed length of its own, so every name
//   the folder can hold can be written.
//
// Replacing a file on Linux, step by step, and what a process killed
// (SIGKILL) after each step leaves on disk:
//   1. An unnamed file (O_TMPFILE) in the folder, mode 0600, given the old
//      file's owner and group, filled and flushed to disk: nothing is left;
//      the old file is whole.
//   2. It takes a hidden temporary name (.orrelin-XXXXXXXXXX.tmp), for the
//      kernel links no file over a name that is taken: that file, whole,
//      still 0600 and the old file's owner's, beside the old file, which is
//      whole. This is the one gap: it lasts from one call to the next.
//   3. It is moved over the old name in one step: the new content under the
//      old name, still 0600; no temporary file; the old content gone.
//   4. It takes the old file's access list and mode; the folder is flushed.
// Without unnamed files (or without /proc), the hidden temporary file is
// named from the start, 0600 for a replacement: a process killed before
// step 3 leaves it, cut short while it is written. A new file is linked to its name straight from
// the unnamed file, with its final mode: a killed process leaves nothing or
// the whole file.
Result<> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      NewFileAccess access = NewFileAccess::ANY_NEW_FILE);
// The same, for content held in several pieces, written one after another.
// A temporary file's writing is told to `progress` every 16 MiB; when it says
// to stop, the temporary file is removed, nothing is replaced, and the result
// is STOPPED. (A device, a pipe, or a file written in place is written whole,
// untold: a stop there would leave it cut short.) The flush to the disk after
// the last piece is one call, told when it is done.
Result<> replace_file(const std::filesystem::path& path, std::span<const std::span<const std::uint8_t>> parts,
                      NewFileAccess access = NewFileAccess::ANY_NEW_FILE, const Progress& progress = {});

// Writes `bytes` as a new file at `path`, as replace_file makes a new file,
// and never replaces anything: when the last name of `path` exists, as a
// file, a link (followed nowhere) or anything else, it fails with the
// system's words for it and the name ("File exists: notes.txt") and writes
// nothing. Links in the folders of `path` are followed as replace_file
// follows them.
Result<> create_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, NewFileAccess access);

// What InputFile::open takes.
enum class Readable : std::uint8_t {
    ANYTHING,      // a file, a pipe, a terminal, a device: a secret may come through a pipe
    REGULAR_FILE,  // a regular file alone, opened without waiting for a pipe's writer
};

// A file opened for reading, whose size is known before any of it is read, so
// a caller can refuse a file too large for it at once and then read the very
// file it checked.
class InputFile {
public:
    // Fails with the system's error, for a folder too.
    // With Readable::REGULAR_FILE anything but a regular file is refused at
    // once as NOT_A_REGULAR_FILE, as MappedFile refuses it: a named pipe
    // without a writer never holds the open. (On Windows only disk files
    // are read, whatever it says.)
    static Result<InputFile> open(const std::filesystem::path& path, Readable readable = Readable::ANYTHING);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The size the file system gave when the file was opened, or none for a
    // file whose size it cannot tell beforehand (a pipe, a terminal, a device).
    std::optional<std::uint64_t> size() const { return size_; }

    // Reads the whole file into memory, once: what it holds now, which is more
    // or less than size() if it has changed since it was opened. No more than
    // `limit` bytes and one are read: a result longer than `limit` says that
    // the file holds more, whose rest is left unread, so that an endless pipe
    // or device cannot take all the memory there is.
    Result<std::vector<std::uint8_t>> read_all(std::uint64_t limit = UINT64_MAX);

private:
    InputFile() = default;
    std::intptr_t handle_ = -1;  // the descriptor, or on Windows the HANDLE; -1 for none
    std::optional<std::uint64_t> size_;
};

}  // namespace orrelin::platform
