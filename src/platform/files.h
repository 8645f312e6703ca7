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
// - A replaced file keeps its permissions: on Linux its mode, its owner and
//   group where the process may set them (a group that cannot be kept takes
//   the group's permissions with it) and its access list; on Windows its
//   security descriptor and attributes.
// - A file the writer may write in a folder the writer may not (Linux) is
//   emptied and written in place, as a shell's redirection does: not in one
//   step, so a failure midway leaves it cut short.
// - A symbolic link at `path` is followed, through every link of a chain, at
//   the moment of writing: the file it leads to is written, in that file's
//   folder, and the link stays. A link to a file that does not exist yet
//   makes that file. On Linux links are followed as the kernel follows them
//   (40 in all, those inside the path counted too), and a link in a sticky
//   folder that anyone may write (/tmp) only when it belongs to the writer
//   or to the folder's owner, whether or not the system enforces that rule
//   itself: otherwise "Permission denied". A file with several hard links is
//   replaced under this one name only: its other names keep the old content.
// - The temporary file's name has a fixed length of its own, so every name
//   the folder can hold can be written.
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

// A file opened for reading, whose size is known before any of it is read, so
// a caller can refuse a file too large for it at once and then read the very
// file it checked.
class InputFile {
public:
    // Fails with the system's error, for a folder too.
    static Result<InputFile> open(const std::filesystem::path& path);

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
