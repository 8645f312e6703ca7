// Writing under faults: a write that fails midway, a full file system, a
// read-only folder, a folder as destination. Every time, no file is left
// behind and an existing file keeps its content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"
#include "vault/hide.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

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
