// File services of the operating system. Errors carry the system's own text
// ("No such file or directory").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vault/result.h"

namespace platform {

// A whole file, mapped read-only: only the pages that are read are brought
// into memory, so a reader that stops early costs what it read.
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile() = default;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* handle_ = nullptr;  // the platform's mapping handle, where it has one
};

// Reads a whole file into memory.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Writes `bytes` as the whole content of `path`, through a temporary file in
// the same folder that is flushed to disk and then moved over `path` in one
// step. On any failure the temporary file is removed, so an existing file at
// `path` keeps its content and no partial file is ever left behind, even by a
// process killed midway. The new file gets the permissions a newly created
// file gets.
Result<> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The same, for content held in several pieces, written one after another.
Result<> replace_file(const std::filesystem::path& path, std::span<const std::span<const std::uint8_t>> parts);

// A file opened for reading, whose size is known before any of it is read, so
// a caller can refuse a file too large for it at once and then read the very
// file it checked.
class InputFile {
public:
    // Fails, as read_file does, with the system's error, for a folder too.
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
    // or less than size() if it has changed since it was opened.
    Result<std::vector<std::uint8_t>> read_all();

private:
    InputFile() = default;
    std::intptr_t handle_ = -1;  // the descriptor, or on Windows the HANDLE; -1 for none
    std::optional<std::uint64_t> size_;
};

}  // namespace platform
