// The parts of the file services that are the same on every system; what
// differs is in file_reading_posix.cpp and file_writing_posix.cpp, or
// file_reading_windows.cpp and file_writing_windows.cpp.
#include "platform/files.h"

#include <random>
#include <string>
#include <utility>

#include "platform/files_internal.h"
#include "platform/mapped_ranges.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace platform {

namespace files_internal {

namespace {

std::string random_suffix() {
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix(10, 'x');
    for (char& c : suffix) c = DIGITS[device() % (sizeof DIGITS - 1)];
    return suffix;
}

}  // namespace

// Plain ASCII, which every system's path takes as it is. On Windows the file
// is not given the hidden attribute, which a new file would keep.
Result<fs::path> claim_temporary_name(const fs::path& folder,
                                      const std::function<Result<Claim>(const fs::path&)>& claim) {
    for (int attempt = 0; attempt <= 16; ++attempt) {
        fs::path name = folder / (".orrelin-" + random_suffix() + ".tmp");
        auto claimed = claim(name);
        if (!claimed) return std::move(claimed).error();
        if (*claimed == Claim::TAKEN) return name;
    }
    return name_taken();
}

}  // namespace files_internal

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

// The handler forgets the range before it is unmapped, zero pages and all.
void MappedFile::release() {
    bool zeroed = false;
    if (slot_ >= 0) {
        zeroed = mapped_ranges::table[slot_].fault.load() != 0;
        mapped_ranges::remove(slot_);
    }
    if (data_ != nullptr) files_internal::unmap(data_, size_, zeroed);
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) files_internal::close_input(handle_);
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != -1) files_internal::close_input(handle_);
}

Result<> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes, NewFileAccess access) {
    const std::span<const std::uint8_t> parts[] = {bytes};
    return replace_file(path, std::span<const std::span<const std::uint8_t>>(parts), access);
}

}  // namespace platform

}  // namespace orrelin
