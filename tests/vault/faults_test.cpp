// Writing under faults: a write that fails midway, a full file system, a
// read-only folder, a folder as destination. Every time, no file is left
// behind and an existing file keeps its content.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/hide.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORRELIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRELIN_ASAN 1
#endif
#endif
#ifdef ORRELIN_ASAN
// The sanitizer's allocator hooks (sanitizer/allocator_interface.h).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
#endif

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Runs `work` in a child process and gives back the text it returned.
std::string in_child(const std::function<std::string()>& work) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const std::string text = work();
        const ssize_t ignored = write(pipe_fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

std::string message_of(const Result<>& result) { return result.ok() ? "succeeded" : result.error().message; }

// What a child held small may take beside what it has when it starts: far
// less than the secrets and photos it is given.
constexpr std::uint64_t HEADROOM = std::uint64_t{64} << 20;

#ifdef ORRELIN_ASAN
std::atomic<std::uint64_t> allocated{0};
void count_allocation(const volatile void*, std::size_t size) {
    if ((allocated += size) > HEADROOM) _exit(3);
}
void ignore_free(const volatile void*) {}
#endif

// Runs `work` in a child process that cannot take more than HEADROOM beside
// what it has: its address space is limited (RLIMIT_AS), so a mapping or an
// allocation past it fails. Under AddressSanitizer, whose allocator hands out
// memory from space it has already reserved, which that limit does not see,
// the child is also ended once its allocations pass HEADROOM. A child ended
// so gives back nothing; an exception (an allocation refused) comes back as
// its text.
std::string in_small_child(const std::function<std::string()>& work) {
    return in_child([&] {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + HEADROOM;
        const rlimit small{limit, limit};
        if (setrlimit(RLIMIT_AS, &small) != 0) return std::string("setrlimit failed");
#ifdef ORRELIN_ASAN
        __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
#endif
        try {
            return work();
        } catch (const std::exception& e) {
            return std::string("threw ") + e.what();
        }
    });
}

std::string too_large(std::uint64_t needs, std::uint64_t holds) {
    return "Secret File Too Large For Photo (needs " + std::to_string(needs) + " bytes, photo holds " +
           std::to_string(holds) + ")";
}

// A tmpfs of `size` mounted on a fresh folder while the object lives; only
// root may mount, so `mounted()` tells whether the test can use it.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, const char* options) : where_(where) {
        fs::create_directories(where_);
        mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void make_read_only() { mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); }

private:
    fs::path where_;
    bool mounted_ = false;
};

class Faults : public ::testing::Test {
protected:
    TempDir dir;
    fs::path photo = dir / "photo.png";
    fs::path secret = dir / "secret.bin";
    std::vector<std::uint8_t> photo_bytes;

    void SetUp() override {
        photo_bytes = encode_vault_png(pattern_raster(256, 256));  // noise: about 256 KiB as PNG
        write_bytes(photo, photo_bytes);
        write_bytes(secret, random_bytes(20000));
    }

    VaultApp app() const {
        VaultApp a;
        a.key_text = "k";
        a.image_path = photo;
        a.secret_path = secret;
        return a;
    }

    // A vault to reveal from, kept outside the folders under test.
    fs::path make_vault() {
        const fs::path vault = dir / "vault.png";
        EXPECT_TRUE(run_encryption(app(), vault).ok());
        return vault;
    }

    static Result<> reveal_to(const fs::path& vault, const fs::path& out) {
        VaultApp a;
        a.key_text = "k";
        a.image_path = vault;
        return run_decryption(a, [&](const std::string&) { return std::optional<fs::path>(out); });
    }
};

}  // namespace

TEST_F(Faults, AWriteThatFailsMidwayLeavesNothingAndKeepsTheOldFile) {
    const fs::path vault = make_vault();
    const fs::path target = dir / "existing.png";
    write_text(target, "old content");
    const auto before = snapshot(dir.path());

    // Far below what either file needs: the write fails after it has begun.
    const auto limited = [](const std::function<Result<>()>& work) {
        return in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{16 * 1024, 16 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            return message_of(work());
        });
    };
    EXPECT_EQ(limited([&] { return run_encryption(app(), target); }), "File too large");
    EXPECT_EQ(limited([&] { return run_encryption(app(), dir / "new.png"); }), "File too large");
    EXPECT_EQ(limited([&] { return reveal_to(vault, target); }), "File too large");
    // The photo itself as the destination: a failure must not destroy it.
    EXPECT_EQ(limited([&] { return run_encryption(app(), photo); }), "File too large");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(Faults, AFullFileSystemLeavesNothingAndKeepsTheOldFile) {
    const fs::path vault = make_vault();
    const fs::path small = dir / "small";
    SmallFileSystem tmpfs(small, "size=16k");  // less than the vault (256 KiB) and the secret (20 KB)
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    write_text(small / "existing.png", "old content");
    const auto before = snapshot(small);

    EXPECT_EQ(message_of(run_encryption(app(), small / "existing.png")), "No space left on device");
    EXPECT_EQ(message_of(run_encryption(app(), small / "new.png")), "No space left on device");
    EXPECT_EQ(message_of(reveal_to(vault, small / "existing.png")), "No space left on device");
    EXPECT_EQ(message_of(reveal_to(vault, small / "new.bin")), "No space left on device");
    EXPECT_EQ(snapshot(small), before);
}

TEST_F(Faults, AReadOnlyFolderIsRefused) {
    const fs::path vault = make_vault();
    const fs::path locked = dir / "locked";
    SmallFileSystem tmpfs(locked, "size=1m");
    std::string expected = "Read-only file system";
    if (tmpfs.mounted()) {
        write_text(locked / "existing.png", "old content");
        tmpfs.make_read_only();
    } else {
        write_text(locked / "existing.png", "old content");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        expected = "Permission denied";
    }
    const auto before = snapshot(locked);
    EXPECT_EQ(message_of(run_encryption(app(), locked / "existing.png")), expected);
    EXPECT_EQ(message_of(run_encryption(app(), locked / "new.png")), expected);
    EXPECT_EQ(message_of(reveal_to(vault, locked / "existing.png")), expected);
    EXPECT_EQ(snapshot(locked), before);
}

TEST_F(Faults, DestinationsThatCannotBeFilesAreRefused) {
    const fs::path vault = make_vault();
    fs::create_directory(dir / "folder");
    write_text(dir / "folder" / "inside.txt", "keep");
    const auto before = snapshot(dir.path());
    EXPECT_EQ(message_of(run_encryption(app(), dir / "folder")), "Is a directory");
    EXPECT_EQ(message_of(reveal_to(vault, dir / "folder")), "Is a directory");
    EXPECT_EQ(message_of(run_encryption(app(), dir / "no-such-folder" / "v.png")), "No such file or directory");
    EXPECT_EQ(message_of(reveal_to(vault, dir / "photo.png" / "v.png")), "Not a directory");
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(read_bytes(dir / "folder" / "inside.txt"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST_F(Faults, TheFinishedFileGetsTheNewFilePermissions) {
    const mode_t old_mask = umask(027);
    const fs::path target = dir / "existing.png";
    write_text(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const auto result = run_encryption(app(), target);
    umask(old_mask);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Faults, AnOversizedSecretIsRefusedUnreadInLittleMemory) {
    // The photo decodes to 128 MiB and the secrets are larger still, all far
    // past what the child may take: neither may be read whole.
    const fs::path large_photo = dir / "large.png";
    write_bytes(large_photo, encode_vault_png(RgbaRaster(8192, 4096)));
    const std::uint64_t holds = raster_capacity(8192, 4096);
    struct Case {
        std::string name;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"a", holds - frame_bytes_for(1, 0) + 1},  // one byte more than fits
        {"past-32-bits.bin", (std::uint64_t{1} << 32) + 1},
        {"eight-gib.iso", std::uint64_t{8} << 30},
    };
    // Kept out of the folder whose files are compared, which are read whole.
    fs::create_directory(dir / "secrets");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sparse: the file system keeps no data for it.
        const fs::path secret_file = dir / "secrets" / c.name;
        { std::ofstream touch(secret_file); }
        fs::resize_file(secret_file, c.size);
        VaultApp a = app();
        a.image_path = large_photo;
        a.secret_path = secret_file;
        const auto before = snapshot(dir.path());
        EXPECT_EQ(in_small_child([&] { return message_of(run_encryption(a, dir / "vault.png")); }),
                  too_large(frame_bytes_for(c.name.size(), c.size), holds));
        EXPECT_EQ(snapshot(dir.path()), before);
        fs::remove(secret_file);
    }
}

// A FIFO, fed from a thread while the hide reads it.
class Fifo {
public:
    Fifo(const fs::path& path, std::vector<std::uint8_t> content) : path_(path) {
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        writer_ = std::thread([this, content = std::move(content)] {
            const int fd = ::open(path_.c_str(), O_WRONLY);  // waits for the reader
            if (fd < 0) return;
            for (std::size_t done = 0; done < content.size();) {
                const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    ~Fifo() { writer_.join(); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

private:
    fs::path path_;
    std::thread writer_;
};

TEST_F(Faults, ASecretOfUnknownSizeIsCheckedOnceRead) {
    // Through a FIFO the secret's size is known only once it is read: a
    // secret that does not fit is refused after loading, with the message the
    // same bytes get from a file before they are read; one that fits is hidden.
    write_bytes(dir / "small.png", encode_vault_png(pattern_raster(64, 64)));
    struct Case {
        std::vector<std::uint8_t> content;
        std::string message;
    };
    // Both names take 8 bytes, so both frames take as many.
    const Case cases[] = {
        {random_bytes(4000), too_large(frame_bytes_for(8, 4000), raster_capacity(64, 64))},
        {random_bytes(300), "succeeded"},
    };
    VaultApp a = app();
    a.image_path = dir / "small.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_bytes(dir / "file.bin", c.content);
        a.secret_path = dir / "file.bin";
        EXPECT_EQ(message_of(run_encryption(a, dir / "from-file.png")), c.message);
        {
            Fifo fifo(dir / "fifo.bin", c.content);
            a.secret_path = dir / "fifo.bin";
            EXPECT_EQ(message_of(run_encryption(a, dir / "from-fifo.png")), c.message);
        }
        fs::remove(dir / "fifo.bin");
    }
}
