#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace platform {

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

// The permissions a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string random_suffix() {
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix(10, 'x');
    for (char& c : suffix) c = DIGITS[device() % (sizeof DIGITS - 1)];
    return suffix;
}

fs::path temporary_name(const fs::path& folder, const fs::path& target) {
    return folder / ("." + target.filename().string() + "." + random_suffix() + ".tmp");
}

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

}  // namespace

Result<MappedFile> MappedFile::open(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::move(file).error();
    return file->read_all();
}

Result<> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> parts[] = {bytes};
    return replace_file(path, std::span<const std::span<const std::uint8_t>>(parts));
}

Result<> replace_file(const fs::path& path, std::span<const std::span<const std::uint8_t>> parts) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // An unnamed file in the destination's folder: a process killed while
    // writing it leaves nothing behind.
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode()));
    if (fd.valid()) {
        auto filled = fill(fd.get(), parts);
        if (!filled) return filled;
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        // A new name is linked at once; an existing file is replaced through a
        // temporary name, since a link cannot take the place of a file.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            flush_folder(folder);
            return Done{};
        }
        if (errno != EEXIST) return system_error(errno);
        for (int attempt = 0;; ++attempt) {
            const fs::path temporary = temporary_name(folder, path);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST && attempt < 16) continue;
                return system_error(errno);
            }
            if (::rename(temporary.c_str(), path.c_str()) != 0) {
                const int code = errno;
                ::unlink(temporary.c_str());
                return system_error(code);
            }
            flush_folder(folder);
            return Done{};
        }
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_error(errno);

    // File systems without unnamed files: a named temporary file, removed on failure.
    for (int attempt = 0;; ++attempt) {
        const fs::path temporary = temporary_name(folder, path);
        Descriptor named(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode()));
        if (!named.valid()) {
            if (errno == EEXIST && attempt < 16) continue;
            return system_error(errno);
        }
        auto filled = fill(named.get(), parts);
        if (filled && named.close() != 0) filled = system_error(errno);
        if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = system_error(errno);
        if (!filled) {
            ::unlink(temporary.c_str());
            return filled;
        }
        flush_folder(folder);
        return Done{};
    }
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

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::vector<std::uint8_t>> InputFile::read_all() {
    const int fd = static_cast<int>(handle_);
    // The size is known up front, so the buffer is never reallocated (and no
    // stray copy of a secret is left in freed memory).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_.value_or(0)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file grew, or is not a regular one: read on in steps.
            std::uint8_t probe;
            const ssize_t n = ::read(fd, &probe, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return system_error(errno);
            if (n == 0) break;
            bytes.push_back(probe);
            ++filled;
            bytes.reserve(bytes.size() * 2);
            bytes.resize(bytes.capacity());
            continue;
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace platform
