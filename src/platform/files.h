// File services of the operating system. Errors carry the system's own text
// ("No such file or directory").
#pragma once

#include <cstdint>
#include <filesystem>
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

}  // namespace platform
