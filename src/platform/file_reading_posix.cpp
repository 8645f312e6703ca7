// Reading files on POSIX systems: whole files mapped, with the handler that
// turns a page that cannot be read into zeros and an error, and files read
// through a descriptor.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/files_internal.h"
#include "platform/mapped_ranges.h"
#include "platform/secure_wipe.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace platform {

using files_internal::Descriptor;
using files_internal::system_error;

namespace {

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

}  // namespace

namespace files_internal {

void unmap(const std::uint8_t* data, std::size_t size, bool) { ::munmap(const_cast<std::uint8_t*>(data), size); }

void close_input(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace files_internal

Result<MappedFile> MappedFile::open(const fs::path& path) {
    // The handler comes before the first mapping, once.
    static const int unhandled = install_bus_handler();
    if (unhandled != 0) return system_error(unhandled);
    // A named pipe without a writer would hold a plain open for ever, and a
    // terminal could become the process's own: the file is opened without
    // waiting and without taking a terminal, and what it is decides after.
    // Only a regular file is mapped, so the flag changes nothing for one.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return system_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_error(errno);
    if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail(ErrorCode::NOT_A_REGULAR_FILE);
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

Result<InputFile> InputFile::open(const fs::path& path, Readable readable) {
    InputFile file;  // closes the descriptor on every way out
    // Where only a regular file will do, the open waits for nothing and takes
    // no terminal, as MappedFile's; the flag changes nothing for a regular file.
    const int flags = readable == Readable::REGULAR_FILE ? O_NONBLOCK | O_NOCTTY : 0;
    file.handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (file.handle_ < 0) return system_error(errno);
    struct stat info {};
    if (::fstat(static_cast<int>(file.handle_), &info) != 0) return system_error(errno);
    if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
    if (S_ISREG(info.st_mode)) file.size_ = static_cast<std::uint64_t>(info.st_size);
    else if (readable == Readable::REGULAR_FILE) return fail(ErrorCode::NOT_A_REGULAR_FILE);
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
            std::ranges::copy(bytes, larger.begin());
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

}  // namespace orrelin
