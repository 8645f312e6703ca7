#include "support/memory_scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/secure_wipe.h"

using namespace orrelin;

namespace testing_support {
namespace {

constexpr std::uint8_t MASK = 0xA7;
constexpr std::size_t LARGEST_MAPPING = std::size_t{1} << 30;
constexpr std::size_t CHUNK = std::size_t{1} << 20;
constexpr std::size_t MAPS_SPACE = std::size_t{4} << 20;  // the text of /proc/PID/maps
constexpr std::size_t MOST_RANGES = (std::size_t{2} << 20) / (2 * sizeof(std::uintptr_t));
constexpr std::size_t PAGE = 4096;

struct Range {
    std::uintptr_t start;
    std::uintptr_t end;
};

// The scan's own memory: a mapping of its own, not the heap, so that the
// scan neither reuses a freed block it is to look into nor leaves one; the
// scan skips it, and wipes and unmaps it when done.
class ScanSpace {
public:
    ScanSpace() {
        void* mapped = ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("cannot map the scan's memory");
        data_ = static_cast<std::uint8_t*>(mapped);
    }
    ~ScanSpace() {
        platform::secure_wipe(data_, SIZE);
        ::munmap(data_, SIZE);
    }
    ScanSpace(const ScanSpace&) = delete;
    ScanSpace& operator=(const ScanSpace&) = delete;

    std::uint8_t* chunk() const { return data_; }
    char* maps_text() const { return reinterpret_cast<char*>(data_ + CHUNK); }
    Range* ranges() const { return reinterpret_cast<Range*>(data_ + CHUNK + MAPS_SPACE); }
    Range own() const {
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        return {start, start + SIZE};
    }

private:
    static constexpr std::size_t SIZE = CHUNK + MAPS_SPACE + MOST_RANGES * sizeof(Range);
    std::uint8_t* data_ = nullptr;
};

int open_proc(pid_t pid, const char* name) {
    char path[64];
    if (pid == 0) std::snprintf(path, sizeof path, "/proc/self/%s", name);
    else std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    return fd;
}

// The private writable mappings of `pid`, read and parsed without the heap.
std::size_t writable_private_mappings(pid_t pid, const ScanSpace& space) {
    const int fd = open_proc(pid, "maps");
    char* text = space.maps_text();
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + length, MAPS_SPACE - 1 - length);
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text[length] = '\0';

    std::size_t count = 0;
    for (char* line = text; *line != '\0' && count < MOST_RANGES;) {
        char* end_of_line = std::strchr(line, '\n');
        if (end_of_line != nullptr) *end_of_line = '\0';
        // "start-end perms offset device inode path"
        char* at = line;
        const std::uintptr_t start = std::strtoull(at, &at, 16);
        const std::uintptr_t end = *at == '-' ? std::strtoull(at + 1, &at, 16) : 0;
        const bool writable_private = at[0] == ' ' && at[1] == 'r' && at[2] == 'w' && at[4] == 'p';
        if (writable_private && start < end && end - start <= LARGEST_MAPPING) space.ranges()[count++] = {start, end};
        if (end_of_line == nullptr) break;
        line = end_of_line + 1;
    }
    return count;
}

// Counts the places in `bytes` that unmask to `masked`. The first byte is
// looked for with memchr, which is fast in every build.
std::size_t count_in(const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>& masked) {
    const std::size_t length = masked.size();
    if (length == 0 || size < length) return 0;
    const int first = masked[0] ^ MASK;
    std::size_t count = 0;
    const std::uint8_t* last = bytes + (size - length);
    for (const std::uint8_t* at = bytes; at <= last; ++at) {
        at = static_cast<const std::uint8_t*>(std::memchr(at, first, static_cast<std::size_t>(last - at) + 1));
        if (at == nullptr) break;
        std::size_t i = 1;
        while (i < length && (at[i] ^ MASK) == masked[i]) ++i;
        if (i == length) ++count;
    }
    return count;
}

class MemoryFile {
public:
    explicit MemoryFile(pid_t pid) : fd_(open_proc(pid, "mem")) {}
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Reads [start, start + size) into `into`; the pages that cannot be
    // read are left as zeros.
    void read(std::uintptr_t start, std::size_t size, std::uint8_t* into) const {
        if (pread_all(start, size, into)) return;
        for (std::size_t done = 0; done < size; done += PAGE) {
            const std::size_t part = std::min(PAGE, size - done);
            if (!pread_all(start + done, part, into + done)) std::fill(into + done, into + done + part, 0);
        }
    }

private:
    bool pread_all(std::uintptr_t start, std::size_t size, std::uint8_t* into) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(fd_, into + done, size - done, static_cast<off_t>(start + done));
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    int fd_ = -1;
};

void append_masked_code_point(std::vector<std::uint8_t>& out, char32_t c) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((c >> shift) & 0xFF) ^ MASK);
}

}  // namespace

MaskedSecret MaskedSecret::random(std::size_t letters) {
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    MaskedSecret secret;
    for (std::size_t i = 0; i < letters; ++i) {
        if (i == letters / 2) {
            // U+00E9, two bytes in UTF-8.
            secret.utf8_.push_back(0xC3 ^ MASK);
            secret.utf8_.push_back(0xA9 ^ MASK);
            append_masked_code_point(secret.utf32_, 0xE9);
        }
        const char c = ALPHABET[pick(device)];
        secret.utf8_.push_back(static_cast<std::uint8_t>(c) ^ MASK);
        append_masked_code_point(secret.utf32_, static_cast<char32_t>(c));
    }
    return secret;
}

void MaskedSecret::use_plain(const std::function<void(std::string_view)>& use) const {
    std::vector<char> plain(utf8_.size());
    std::transform(utf8_.begin(), utf8_.end(), plain.begin(),
                   [](std::uint8_t b) { return static_cast<char>(b ^ MASK); });
    use(std::string_view(plain.data(), plain.size()));
    platform::secure_wipe(plain.data(), plain.size());
}

Copies copies_in_memory(const MaskedSecret& secret, pid_t pid) {
    const ScanSpace space;
    const std::size_t mappings = writable_private_mappings(pid, space);
    const MemoryFile memory(pid);
    const Range own = pid == 0 ? space.own() : Range{0, 0};
    // Consecutive chunks overlap by one less than the longer form, so a copy
    // across a chunk's end is found in the next one, and only there.
    const std::size_t overlap = std::max(secret.masked_utf8().size(), secret.masked_utf32().size()) - 1;
    Copies copies;
    const auto scan = [&](std::uintptr_t start, std::uintptr_t end) {
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t size = std::min<std::uintptr_t>(CHUNK, end - at);
            memory.read(at, size, space.chunk());
            const bool last = at + size == end;
            // Copies starting in the overlap are counted by the next chunk.
            const std::size_t counted = last ? size : size - overlap;
            for (auto [masked, count] :
                 {std::pair{&secret.masked_utf8(), &copies.utf8}, std::pair{&secret.masked_utf32(), &copies.utf32}}) {
                const std::size_t reach = std::min(size, counted + masked->size() - 1);
                *count += count_in(space.chunk(), reach, *masked);
            }
            at = last ? end : at + counted;
        }
    };
    for (std::size_t i = 0; i < mappings; ++i) {
        const Range mapping = space.ranges()[i];
        if (own.start < mapping.end && mapping.start < own.end) {
            if (mapping.start < own.start) scan(mapping.start, own.start);
            if (own.end < mapping.end) scan(own.end, mapping.end);
        } else {
            scan(mapping.start, mapping.end);
        }
    }
    return copies;
}

}  // namespace testing_support
