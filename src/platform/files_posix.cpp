#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/aes_gcm.h"
#include "platform/files_internal.h"
#include "platform/mapped_ranges.h"

namespace fs = std::filesystem;

namespace platform {

using files_internal::Claim;

namespace {

Error system_error(int code) { return Error{std::system_category().message(code)}; }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now, reporting what close reports (a late write error on some file systems).
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

Result<> write_all(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return Done{};
}

// The mode a new file is created with: the system takes away what the umask
// says (or, in a folder with a default access list, what the list says), as
// for any program's new file.
constexpr mode_t NEW_FILE_MODE = 0666;

void flush_folder(const fs::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Fills `fd` with the parts and flushes it to disk.
Result<> fill(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    for (const auto& part : parts) {
        auto written = write_all(fd, part);
        if (!written) return written;
    }
    if (::fsync(fd) != 0) return system_error(errno);
    return Done{};
}

// ---- Pages of a mapped file that cannot be read ----
//
// A mapped file that another program cuts short raises SIGBUS at the first
// read of a page past its new end (a disk that fails to read a page does the
// same). The handler below looks the address up among our mappings; for one
// of ours it maps zero pages over the rest of that mapping, notes the error
// and returns, so the read is done again and gives zeros. Everything it does
// is safe in a signal handler: atomic loads and stores, mmap. A fault outside
// our mappings goes to whoever handled SIGBUS before us, or ends the process
// as it would have without us.

struct sigaction previous_bus_action {};
std::uintptr_t page_size = 4096;

void pass_on(int signal_number, siginfo_t* info, void* context) {
    if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
        if (previous_bus_action.sa_sigaction != nullptr) previous_bus_action.sa_sigaction(signal_number, info, context);
        return;
    }
    const auto handler = previous_bus_action.sa_handler;
    if (handler == SIG_IGN && info->si_code <= 0) return;  // sent by a process, and ignored before us
    if (handler == SIG_DFL || handler == SIG_IGN) {
        // The default action once the handler returns: the signal is blocked
        // until then, and a fault that is not ours would come back anyway.
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return;
    }
    handler(signal_number);
}

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    // Only a fault of the memory system names an address; BUS_ADRALN is a
    // misaligned access, a fault of the program, not of the file.
    if (info->si_code > 0 && info->si_code != BUS_ADRALN) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        if (mapped_ranges::Range* range = mapped_ranges::find(address)) {
            const std::uintptr_t from = address & ~(page_size - 1);
            const std::uintptr_t end = range->begin.load() + range->size.load();
            const std::uintptr_t length = (end - from + page_size - 1) & ~(page_size - 1);
            void* zeros = ::mmap(reinterpret_cast<void*>(from), length, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED) {
                std::uint32_t none = 0;
                range->fault.compare_exchange_strong(none, EIO);
                errno = saved_errno;
                return;
            }
        }
    }
    errno = saved_errno;
    pass_on(signal_number, info, context);
}

// Installs the handler; gives 0 or the error that kept it out.
int install_bus_handler() {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previous_bus_action) == 0 ? 0 : errno;
}

// ---- Replacing a file ----

// Symbolic links followed before the chain is called a loop, as the kernel does.
constexpr int MAX_LINKS = 40;

// What writing to `path` reaches: `path` itself, or the end of the chain of
// symbolic links it names, each link's target read against the link's own
// folder. The end may not exist yet.
Result<fs::path> follow_links(const fs::path& path) {
    fs::path current = path;
    std::string target(4096, '\0');  // the longest target a link holds on Linux
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;  // a new file, or what a dangling link names
            return system_error(errno);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return system_error(errno);
        if (static_cast<std::size_t>(length) == target.size()) return system_error(ENAMETOOLONG);
        const fs::path next(target.substr(0, static_cast<std::size_t>(length)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return system_error(ELOOP);
}

constexpr const char* ACCESS_LIST = "system.posix_acl_access";

bool no_access_list(int code) { return code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP; }

// Gives the new content `fd` the access list of the file at `path`, or none
// when that file has none (the folder's default list may have given it one).
Result<> copy_access_list(const fs::path& path, int fd) {
    const ssize_t size = ::getxattr(path.c_str(), ACCESS_LIST, nullptr, 0);
    if (size > 0) {
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), ACCESS_LIST, list.data(), list.size());
        if (got > 0 && ::fsetxattr(fd, ACCESS_LIST, list.data(), static_cast<std::size_t>(got), 0) == 0) return Done{};
    }
    if (::fremovexattr(fd, ACCESS_LIST) != 0 && !no_access_list(errno)) return system_error(errno);
    return Done{};
}

// Gives the new content `fd` what the file `old` at `path` had: owner and
// group where the process may set them, the access list and the permission
// bits. A group that cannot be kept loses the permissions of the old group,
// which belonged to other people. Set-user and set-group bits are not kept,
// as a write into the old file would have cleared them.
Result<> keep_access(int fd, const fs::path& path, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return system_error(errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        now.st_gid != old.st_gid) {
        const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a group of ours
        (void)ignored;
    }
    if (::fstat(fd, &now) != 0) return system_error(errno);
    auto listed = copy_access_list(path, fd);
    if (!listed) return listed;
    mode_t mode = old.st_mode & 0777;
    if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(070);
    if (::fchmod(fd, mode) != 0) return system_error(errno);
    return Done{};
}

// The existing file that a write to `target` replaces, if there is one. A
// folder is refused before a byte is written.
Result<std::optional<struct stat>> existing_file(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<struct stat>();
        return system_error(errno);
    }
    if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
    return std::optional<struct stat>(info);
}

// Writes the parts into a device or a pipe, which is no file in a folder
// that a temporary file could take the place of.
Result<> write_into(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return system_error(errno);
    for (const auto& part : parts) {
        auto written = write_all(fd.get(), part);
        if (!written) return written;
    }
    if (fd.close() != 0) return system_error(errno);
    return Done{};
}

// Moves the finished unnamed file `fd` to `target`: a new name is linked at
// once; an existing file is replaced through a temporary name, since a link
// cannot take the place of a file.
Result<> link_in(int fd, const fs::path& folder, const fs::path& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return Done{};
    if (errno != EEXIST) return system_error(errno);
    const auto temporary = files_internal::claim_temporary_name(folder, [&](const fs::path& name) -> Result<Claim> {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Claim::TAKEN;
        if (errno == EEXIST) return Claim::IN_USE;
        return system_error(errno);
    });
    if (!temporary) return temporary.error();
    if (::rename(temporary->c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary->c_str());
        return system_error(code);
    }
    return Done{};
}

}  // namespace

namespace files_internal {

void unmap(const std::uint8_t* data, std::size_t size, bool) { ::munmap(const_cast<std::uint8_t*>(data), size); }

void close_input(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

Error name_taken() { return system_error(EEXIST); }

}  // namespace files_internal

Result<MappedFile> MappedFile::open(const fs::path& path) {
    // The handler comes before the first mapping, once.
    static const int unhandled = install_bus_handler();
    if (unhandled != 0) return system_error(unhandled);
    // A named pipe without a writer would hold a plain open for ever, and a
    // terminal could become the process's own: the file is opened without
    // waiting and without taking a terminal, and what it is decides after.
    // Only a regular file is mapped, so the flag changes nothing for one.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return system_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_error(errno);
    if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
    MappedFile file;
    file.size_ = static_cast<std::size_t>(info.st_size);
    if (file.size_ == 0) return file;
    void* data = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return system_error(errno);
    file.data_ = static_cast<const std::uint8_t*>(data);
    file.slot_ = mapped_ranges::add(data, file.size_);
    if (file.slot_ < 0) return system_error(EMFILE);  // no room to watch it: not mapped at all
    return file;
}

Result<> MappedFile::status() const {
    if (slot_ < 0) return Done{};
    const std::uint32_t fault = mapped_ranges::table[slot_].fault.load(std::memory_order_acquire);
    if (fault != 0) return system_error(static_cast<int>(fault));
    return Done{};
}

Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts) {
    // A device or a pipe (/dev/null, a named pipe, a link to either) is
    // written into, as a shell's redirection does.
    struct stat reached {};
    if (::stat(path.c_str(), &reached) == 0 && !S_ISREG(reached.st_mode) && !S_ISDIR(reached.st_mode)) {
        return write_into(path, parts);
    }
    const auto target = follow_links(path);
    if (!target) return target.error();
    const auto existing = existing_file(*target);
    if (!existing) return existing.error();
    fs::path folder = target->parent_path();
    if (folder.empty()) folder = ".";
    // A file that replaces another is its owner's alone until it has taken
    // on the old file's permissions; a new file is made as any new file is.
    const mode_t first_mode = existing->has_value() ? 0600 : NEW_FILE_MODE;
    const auto finish = [&](int fd) -> Result<> {
        auto filled = fill(fd, parts);
        if (!filled) return filled;
        if (existing->has_value()) return keep_access(fd, *target, **existing);
        return Done{};
    };

    // An unnamed file in the destination's folder: a process killed while
    // writing it leaves nothing behind.
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, first_mode));
    if (fd.valid()) {
        auto finished = finish(fd.get());
        if (finished) finished = link_in(fd.get(), folder, *target);
        if (finished) flush_folder(folder);
        return finished;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_error(errno);

    // File systems without unnamed files: a named temporary file, removed on failure.
    Descriptor named(-1);
    const auto temporary = files_internal::claim_temporary_name(folder, [&](const fs::path& name) -> Result<Claim> {
        named.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, first_mode));
        if (named.valid()) return Claim::TAKEN;
        if (errno == EEXIST) return Claim::IN_USE;
        return system_error(errno);
    });
    if (!temporary) return temporary.error();
    auto finished = finish(named.get());
    if (finished && named.close() != 0) finished = system_error(errno);
    if (finished && ::rename(temporary->c_str(), target->c_str()) != 0) finished = system_error(errno);
    if (!finished) {
        ::unlink(temporary->c_str());
        return finished;
    }
    flush_folder(folder);
    return Done{};
}

Result<InputFile> InputFile::open(const fs::path& path) {
    InputFile file;  // closes the descriptor on every way out
    file.handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.handle_ < 0) return system_error(errno);
    struct stat info {};
    if (::fstat(static_cast<int>(file.handle_), &info) != 0) return system_error(errno);
    if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
    if (S_ISREG(info.st_mode)) file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

Result<std::vector<std::uint8_t>> InputFile::read_all(std::uint64_t limit) {
    const int fd = static_cast<int>(handle_);
    // The byte past the limit tells a file that holds more from one that
    // holds just that much.
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX - 1)) + 1;
    // A regular file's size is known up front, so its buffer is allocated
    // once. A pipe's is not (a secret may come through one), nor is what a
    // file gained since it was opened: the buffer then grows, and every copy
    // it leaves behind is wiped before it is freed, as is what was read
    // before a failure.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size_.value_or(0), most)));
    const auto failed = [&](int code) {
        secure_wipe(bytes.data(), bytes.size());
        return system_error(code);
    };
    std::size_t filled = 0;
    while (filled < most) {
        if (filled == bytes.size()) {
            // One byte more tells the end from more to read, without growing at the end.
            std::uint8_t probe = 0;
            const ssize_t n = ::read(fd, &probe, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(errno);
            if (n == 0) break;
            std::vector<std::uint8_t> larger(std::min(std::max<std::size_t>(2 * bytes.size(), 4096), most));
            std::copy(bytes.begin(), bytes.end(), larger.begin());
            secure_wipe(bytes.data(), bytes.size());
            bytes.swap(larger);
            bytes[filled++] = probe;
            continue;
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace platform
