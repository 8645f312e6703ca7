// What the POSIX halves of the file services share: a descriptor that
// closes itself, the system's words for an error, and writing all of a
// buffer. Not for use outside file_*_posix.cpp.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "base/result.h"

namespace orrelin::platform::files_internal {

inline Error system_error(int code) { return fail(ErrorCode::SYSTEM, std::system_category().message(code)); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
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
    int release() { return std::exchange(fd_, -1); }
    // Closes now, reporting what close reports (a late write error on some file systems).
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

inline Result<> write_all(int fd, std::span<const std::uint8_t> bytes) {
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

// Writes the parts one after another.
inline Result<> write_all(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    for (const auto& part : parts) {
        auto written = write_all(fd, part);
        if (!written) return written;
    }
    return Done{};
}

}  // namespace orrelin::platform::files_internal
