// Helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "vault/picture/raster.h"

using namespace orrelin;

// ORRELIN_ASAN is set in a build under AddressSanitizer, which GCC and clang
// announce in different ways.
#if defined(__SANITIZE_ADDRESS__)
#define ORRELIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRELIN_ASAN 1
#endif
#endif
#ifdef ORRELIN_ASAN
// The sanitizer's allocator hooks (sanitizer/allocator_interface.h, which
// only clang installs).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
#endif

// How tests show an error code and an error: by the code's name in the
// source and the error's text ("WRONG_KEY \"Wrong Encryption Key\""). In the
// types' own namespace, where the test framework finds them.
namespace orrelin {
std::ostream& operator<<(std::ostream& out, ErrorCode code);
std::ostream& operator<<(std::ostream& out, const Error& error);
}  // namespace orrelin

namespace testing_support {

// The name of an error code in the source ("WRONG_KEY"); empty for a value
// that is no code.
std::string_view error_code_name(ErrorCode code);

// Every error code, in the order of their values.
std::vector<ErrorCode> all_error_codes();

// An error as operator<< shows it, and a result as a test reads it:
// "succeeded" or its error so shown.
std::string describe(const Error& error);
template <class T>
std::string outcome(const Result<T>& result) {
    return result.ok() ? "succeeded" : describe(result.error());
}

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& path, std::string_view text);

// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed = 1);

// A raster of the given size filled with a deterministic pattern.
RgbaRaster pattern_raster(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 7);

// The names of every file in a folder, sorted, hidden ones left out.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder);

// The files of a folder with their contents, for "nothing changed" checks.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> snapshot(const std::filesystem::path& folder);

// The system's own words for a file that does not exist and for a folder
// opened as a file, as the engine passes them on.
std::string missing_file_message();
std::string folder_as_file_message();
#ifdef _WIN32
// The system's text for a Windows error code, as the engine passes it on.
std::string windows_message(unsigned long code);
#endif

// Runs a shell command; gives its exit status (or -1 when it did not exit).
int run_command(const std::string& command);

#ifndef _WIN32
// Runs `work` in a child process and gives back the text it returned; a
// child that did not end by returning (it crashed, or ended itself) adds a
// line "the child died (status N)". Each case in a child of its own, so a
// crash shows as a failed case.
std::string in_child(const std::function<std::string()>& work);

// A named pipe made at `path` and fed `content` by a thread of its own once
// a reader opens it; the caller keeps `content` alive while the object
// lives, and the object waits for the thread when it goes.
class FedFifo {
public:
    FedFifo(const std::filesystem::path& path, std::span<const std::uint8_t> content);
    ~FedFifo();
    FedFifo(const FedFifo&) = delete;
    FedFifo& operator=(const FedFifo&) = delete;

private:
    std::thread writer_;
};

// Holds the process's address space to what it has now and `headroom` bytes
// more (RLIMIT_AS), so that a mapping or an allocation past it fails; false
// when the limit cannot be set.
bool hold_address_space(std::uint64_t headroom);
#endif

// A name for a case of a parameterised test that the test framework takes:
// `text` with every character but ASCII letters and digits made '_'.
std::string param_name(std::string_view text);

// Paths of the build.
std::filesystem::path fixtures_dir();  // carrier pictures and other made fixtures
std::filesystem::path source_dir();
std::filesystem::path bin_dir();

}  // namespace testing_support
