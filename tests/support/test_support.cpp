#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

using namespace orrelin;

namespace fs = std::filesystem;

namespace orrelin {

std::ostream& operator<<(std::ostream& out, ErrorCode code) {
    const std::string_view name = testing_support::error_code_name(code);
    if (name.empty()) return out << "ErrorCode(" << static_cast<int>(code) << ")";
    return out << name;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.code << " \"" << error.message << '"';
}

}  // namespace orrelin

namespace testing_support {

std::string_view error_code_name(ErrorCode code) {
    // No default: a new code does not compile here without its name.
    switch (code) {
    case ErrorCode::SYSTEM: return "SYSTEM";
    case ErrorCode::PICTURE: return "PICTURE";
    case ErrorCode::WINDOW: return "WINDOW";
    case ErrorCode::NOT_A_REGULAR_FILE: return "NOT_A_REGULAR_FILE";
    case ErrorCode::NO_PHOTO_SELECTED: return "NO_PHOTO_SELECTED";
    case ErrorCode::NO_SECRET_FILE_SELECTED: return "NO_SECRET_FILE_SELECTED";
    case ErrorCode::NO_VAULT_IMAGE_LOADED: return "NO_VAULT_IMAGE_LOADED";
    case ErrorCode::NO_ENCRYPTION_KEY_ENTERED: return "NO_ENCRYPTION_KEY_ENTERED";
    case ErrorCode::UNKNOWN_PICTURE_EXTENSION: return "UNKNOWN_PICTURE_EXTENSION";
    case ErrorCode::NO_PICTURE_EXTENSION: return "NO_PICTURE_EXTENSION";
    case ErrorCode::PICTURE_OF_ANOTHER_FORMAT: return "PICTURE_OF_ANOTHER_FORMAT";
    case ErrorCode::FILE_NAME_ERROR: return "FILE_NAME_ERROR";
    case ErrorCode::FILE_NAME_TOO_LONG: return "FILE_NAME_TOO_LONG";
    case ErrorCode::SECRET_TOO_LARGE: return "SECRET_TOO_LARGE";
    case ErrorCode::SECRET_TOO_LARGE_UNMEASURED: return "SECRET_TOO_LARGE_UNMEASURED";
    case ErrorCode::ENCRYPTION_FAILED: return "ENCRYPTION_FAILED";
    case ErrorCode::IMAGE_TOO_SMALL: return "IMAGE_TOO_SMALL";
    case ErrorCode::FRAME_PAST_END: return "FRAME_PAST_END";
    case ErrorCode::WRONG_KEY: return "WRONG_KEY";
    case ErrorCode::PAYLOAD_INVALID: return "PAYLOAD_INVALID";
    case ErrorCode::STORED_NAME_INVALID_UTF8: return "STORED_NAME_INVALID_UTF8";
    case ErrorCode::STORED_NAME_INCOMPLETE_UTF8: return "STORED_NAME_INCOMPLETE_UTF8";
    case ErrorCode::SAVE_CANCELLED: return "SAVE_CANCELLED";
    case ErrorCode::STOPPED: return "STOPPED";
    }
    return {};
}

std::vector<ErrorCode> all_error_codes() {
    // The codes take the values from 0 up, one after another.
    std::vector<ErrorCode> codes;
    for (int value = 0; value <= 255 && !error_code_name(static_cast<ErrorCode>(value)).empty(); ++value)
        codes.push_back(static_cast<ErrorCode>(value));
    return codes;
}

std::string describe(const Error& error) {
    std::ostringstream text;
    text << error;
    return text.str();
}

TempDir::TempDir() {
#ifdef _WIN32
    std::random_device device;
    for (int attempt = 0; path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("orrelin-test-" + std::to_string(device()));
        if (fs::create_directory(candidate)) path_ = candidate;
        else if (attempt == 16) throw std::runtime_error("cannot make a temporary folder");
    }
#else
    std::string pattern = (fs::temp_directory_path() / "orrelin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable again first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, std::string_view text) {
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

RgbaRaster pattern_raster(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    RgbaRaster raster(width, height);
    auto noise = random_bytes(raster.pixels.size(), seed);
    std::copy(noise.begin(), noise.end(), raster.pixels.data());
    return raster;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".")) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::vector<std::uint8_t> content;
        if (entry.is_regular_file()) content = read_bytes(entry.path());
        files.emplace_back(entry.path().filename().string(), std::move(content));
    }
    std::sort(files.begin(), files.end());
    return files;
}

#ifdef _WIN32
std::string windows_message(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = fs::path(std::wstring(text, length)).string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

std::string missing_file_message() { return windows_message(ERROR_FILE_NOT_FOUND); }
std::string folder_as_file_message() { return windows_message(ERROR_ACCESS_DENIED); }
#else
std::string missing_file_message() { return "No such file or directory"; }
std::string folder_as_file_message() { return "Is a directory"; }
#endif

int run_command(const std::string& command) {
    int status = std::system(command.c_str());
#ifdef _WIN32
    return status;  // the command's exit code itself
#else
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

#ifndef _WIN32
std::string in_child(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = work();
        const ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "the child died (status " + std::to_string(status) + ")\n";
    }
    return text;
}

FedFifo::FedFifo(const fs::path& path, std::span<const std::uint8_t> content) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([path, content] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
        if (fd < 0) return;
        for (std::size_t done = 0; done < content.size();) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

FedFifo::~FedFifo() { writer_.join(); }

bool hold_address_space(std::uint64_t headroom) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit small{limit, limit};
    return setrlimit(RLIMIT_AS, &small) == 0;
}
#endif

std::string param_name(std::string_view text) {
    std::string name(text);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

fs::path fixtures_dir() { return ORRELIN_FIXTURES; }
fs::path source_dir() { return ORRELIN_SOURCE_DIR; }
fs::path bin_dir() { return ORRELIN_BIN_DIR; }

}  // namespace testing_support
