// Writing under faults: a write that fails midway, a full file system, a
// read-only folder, a folder as destination. Every time, no file is left
// behind and an existing file keeps its content. What a replaced file keeps:
// its mode, owner, group and access list, the link that leads to it, a name
// as long as a name can be. What is refused rather than replaced: a file the
// writer may not write or give back, what another user planted in a sticky
// folder. A descriptor named through /proc, written through; a run killed at
// each step of a replacement. And a photo or vault cut short while it is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "platform/replace_steps.h"
#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/frame.h"
#include "vault/frame_reader.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string message_of(const Result<>& result) { return result.ok() ? "succeeded" : result.error().message; }

// What a child held small may take beside what it has when it starts: far
// less than the secrets and photos it is given.
constexpr std::uint64_t HEADROOM = std::uint64_t{64} << 20;

#ifdef ORRELIN_ASAN
std::atomic<std::uint64_t> allocated{0};
std::uint64_t allowed = HEADROOM;
void count_allocation(const volatile void*, std::size_t size) {
    if ((allocated += size) > allowed) _exit(3);
}
void ignore_free(const volatile void*) {}
#endif

// Runs `work` in a child process that cannot take more than `headroom` beside
// what it has: its address space is limited (RLIMIT_AS), so a mapping or an
// allocation past it fails. Under AddressSanitizer, whose allocator hands out
// memory from space it has already reserved, which that limit does not see,
// the child is also ended once its allocations, freed or not, pass
// `headroom`. A child ended so says that it died; an exception (an allocation
// refused) comes back as its text.
std::string in_small_child(const std::function<std::string()>& work, std::uint64_t headroom = HEADROOM) {
    return in_child([&] {
        if (!hold_address_space(headroom)) return std::string("setrlimit failed");
#ifdef ORRELIN_ASAN
        allowed = headroom;
        __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
#endif
        try {
            return work();
        } catch (const std::exception& e) {
            return std::string("threw ") + e.what();
        }
    });
}

// A hide's refusal of a secret too large for the photo, as outcome() shows it.
std::string too_large(std::uint64_t needs, std::uint64_t holds) {
    return describe(fail(ErrorCode::SECRET_TOO_LARGE, needs, holds));
}

// The same for a secret read only as far as the photo could hold it.
std::string too_large_past(std::uint64_t needs_more_than, std::uint64_t holds) {
    return describe(fail(ErrorCode::SECRET_TOO_LARGE_UNMEASURED, needs_more_than, holds));
}

// A named pipe at `path` that a thread fills without end once a reader has
// opened it, until the reader closes it. The thread waits for a reader
// without blocking, so the object can go whether one came or not. For a
// child process only: it ignores SIGPIPE, which the last write raises.
class EndlessFifo {
public:
    explicit EndlessFifo(const fs::path& path) {
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        ::signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([this, path] {
            int fd = -1;
            while (!stop_ && (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO)
                usleep(1000);
            if (fd < 0) return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const std::vector<std::uint8_t> block(65536, 0x5A);
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        });
    }
    ~EndlessFifo() {
        stop_ = true;
        writer_.join();
    }
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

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

    // The photo and the secret, hidden under the key "k".
    Result<> hide_to(const fs::path& out) const { return hide_file(photo, secret, "k", out); }

    // A vault to reveal from, kept outside the folders under test.
    fs::path make_vault() {
        const fs::path vault = dir / "vault.png";
        EXPECT_TRUE(hide_to(vault).ok());
        return vault;
    }

    static Result<> reveal_to(const fs::path& vault, const fs::path& out) {
        return reveal_file(vault, "k", [&](const std::string&) { return std::optional<fs::path>(out); });
    }

    // The two ways a file gets written: a hide writes the vault (the same
    // bytes every time), a reveal writes the secret.
    enum class Way { HIDE, REVEAL };
    static constexpr Way WAYS[] = {Way::HIDE, Way::REVEAL};
    static const char* name_of(Way way) { return way == Way::HIDE ? "hide" : "reveal"; }

    Result<> write_by(Way way, const fs::path& vault, const fs::path& out) const {
        return way == Way::HIDE ? hide_to(out) : reveal_to(vault, out);
    }
    std::vector<std::uint8_t> written_by(Way way, const fs::path& vault) const {
        return read_bytes(way == Way::HIDE ? vault : secret);
    }
};

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t mode_of(const fs::path& path) { return status_of(path).st_mode & 07777; }

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode));
    return text;
}

// Every entry of a folder, hidden ones too: a link with what it holds, a file
// with its size and a digest of its content, a folder with its name alone.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string line = entry.path().filename().string();
        if (entry.is_symlink()) {
            line += " -> " + fs::read_symlink(entry.path()).string();
        } else if (entry.symlink_status().type() == fs::file_type::regular) {
            const auto bytes = read_bytes(entry.path());
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const std::size_t digest = std::hash<std::string_view>{}(text);
            line += ", " + std::to_string(bytes.size()) + " bytes, " + std::to_string(digest);
        }
        entries.push_back(std::move(line));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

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
    EXPECT_EQ(limited([&] { return hide_to(target); }), "File too large");
    EXPECT_EQ(limited([&] { return hide_to(dir / "new.png"); }), "File too large");
    EXPECT_EQ(limited([&] { return reveal_to(vault, target); }), "File too large");
    // The photo itself as the destination: a failure must not destroy it.
    EXPECT_EQ(limited([&] { return hide_to(photo); }), "File too large");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(Faults, AFullFileSystemLeavesNothingAndKeepsTheOldFile) {
    const fs::path vault = make_vault();
    const fs::path small = dir / "small";
    SmallFileSystem tmpfs(small, "size=16k");  // less than the vault (256 KiB) and the secret (20 KB)
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    write_text(small / "existing.png", "old content");
    const auto before = snapshot(small);

    EXPECT_EQ(message_of(hide_to(small / "existing.png")), "No space left on device");
    EXPECT_EQ(message_of(hide_to(small / "new.png")), "No space left on device");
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
        // A file the writer may write would be written in place (below): this one may not be.
        write_text(locked / "existing.png", "old content");
        fs::permissions(locked / "existing.png", fs::perms::owner_read);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        expected = "Permission denied";
    }
    const auto before = snapshot(locked);
    EXPECT_EQ(message_of(hide_to(locked / "existing.png")), expected);
    EXPECT_EQ(message_of(hide_to(locked / "new.png")), expected);
    EXPECT_EQ(message_of(reveal_to(vault, locked / "existing.png")), expected);
    EXPECT_EQ(snapshot(locked), before);
}

TEST_F(Faults, DestinationsThatCannotBeFilesAreRefused) {
    const fs::path vault = make_vault();
    fs::create_directory(dir / "folder");
    write_text(dir / "folder" / "inside.txt", "keep");
    const auto before = snapshot(dir.path());
    EXPECT_EQ(message_of(hide_to(dir / "folder")), "Is a directory");
    EXPECT_EQ(message_of(reveal_to(vault, dir / "folder")), "Is a directory");
    EXPECT_EQ(message_of(hide_to(dir / "no-such-folder" / "v.png")), "No such file or directory");
    EXPECT_EQ(message_of(reveal_to(vault, dir / "photo.png" / "v.png")), "Not a directory");
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(read_bytes(dir / "folder" / "inside.txt"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
}

// A new vault, meant to be shared, gets what any new file gets; a new
// revealed secret is its owner's alone, whatever the umask would allow.
TEST_F(Faults, ANewVaultGetsTheNewFilePermissionsAndANewSecretIsItsOwnersAlone) {
    const fs::path vault = make_vault();
    for (const Way way : WAYS) {
        for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}, mode_t{077}}) {
            SCOPED_TRACE(std::string(name_of(way)) + " under umask " + octal(mask));
            const fs::path target = dir / "new.bin";
            const mode_t old_mask = umask(mask);
            const auto result = write_by(way, vault, target);
            umask(old_mask);
            ASSERT_EQ(message_of(result), "succeeded");
            EXPECT_EQ(mode_of(target), (way == Way::HIDE ? 0666 : 0600) & ~mask);
            fs::remove(target);
        }
    }
}

TEST_F(Faults, ReplacingAFileKeepsItsModeOwnerAndGroup) {
    const fs::path vault = make_vault();
    const bool root = geteuid() == 0;  // only root may give a file to others
    const mode_t old_mask = umask(022);
    for (const Way way : WAYS) {
        for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0400}, mode_t{0750}}) {
            SCOPED_TRACE(std::string(name_of(way)) + " over a file of mode " + octal(mode));
            const fs::path target = dir / "existing.bin";
            write_text(target, "old content");
            ASSERT_EQ(chmod(target.c_str(), mode), 0);
            if (root) {
                ASSERT_EQ(chown(target.c_str(), 1234, 5678), 0);
            }
            const auto before = snapshot(dir.path());
            // A writer who is not root may not write a file of its own that its mode keeps from it.
            if (!root && (mode & 0200) == 0) {
                EXPECT_EQ(message_of(write_by(way, vault, target)), "Permission denied");
                EXPECT_EQ(snapshot(dir.path()), before);
                fs::remove(target);
                continue;
            }

            ASSERT_EQ(message_of(write_by(way, vault, target)), "succeeded");
            EXPECT_EQ(read_bytes(target), written_by(way, vault));
            EXPECT_EQ(mode_of(target), mode);
            if (root) {
                EXPECT_EQ(status_of(target).st_uid, 1234u);
                EXPECT_EQ(status_of(target).st_gid, 5678u);
            }
            EXPECT_EQ(files_in(dir.path()).size(), before.size());  // no temporary file left
            fs::remove(target);
        }
    }
    umask(old_mask);
}

// A file the writer may not write is never replaced, as a shell's
// redirection refuses it (root may write any, as there): neither one of its
// own of mode 0444 nor another user's 0644 one in a folder anyone may write.
// A file the writer may write but cannot give back to its owner is written
// in place, as the shell writes it, and stays its owner's with its mode: a
// new file would be the writer's, reachable by people the old one kept out.
// The writer's own file keeps its group where the
// writer belongs to it; otherwise only the owner's permissions stay, so that
// the old group's members, now among the others, gain nothing.
TEST_F(Faults, AFileTheWriterMayNotWriteOrGiveBackIsNotReplacedAndNoneGainsAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "writing as another user needs root";
    const fs::path vault = make_vault();
    constexpr uid_t NOBODY = 65534, STRANGER = 1234;
    constexpr gid_t NOGROUP = 65534, MEMBER_OF = 5678, STRANGERS = 4321;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    for (const fs::path& input : {vault, photo, secret}) ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string message;
        uid_t owner_after;  // for a success
        gid_t group_after;
        mode_t mode_after;
    };
    const Case cases[] = {
        {"the writer's own file of mode 0444", NOBODY, NOGROUP, 0444, "Permission denied", 0, 0, 0},
        {"another user's 0644 file", STRANGER, STRANGERS, 0644, "Permission denied", 0, 0, 0},
        {"another user's 0640 file of a group the writer is in", 0, MEMBER_OF, 0640, "Permission denied", 0, 0, 0},
        {"another user's 0666 file", STRANGER, STRANGERS, 0666, "succeeded", STRANGER, STRANGERS, 0666},
        {"another user's 0660 file of a group the writer is in", STRANGER, MEMBER_OF, 0660, "succeeded", STRANGER,
         MEMBER_OF, 0660},
        {"the writer's own file, of a group it is in", NOBODY, MEMBER_OF, 0640, "succeeded", NOBODY, MEMBER_OF, 0640},
        {"the writer's own file, of a group it is not in", NOBODY, STRANGERS, 0644, "succeeded", NOBODY, NOGROUP,
         0600},
        {"the writer's own file, of a group it is not in, 0604", NOBODY, STRANGERS, 0604, "succeeded", NOBODY, NOGROUP,
         0600},
    };
    for (const Way way : WAYS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(way)) + ", " + c.what);
            const fs::path target = shared / "existing.bin";
            write_text(target, "old content");
            ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
            const auto before = snapshot(shared);
            const std::string result = in_child([&] {
                const gid_t groups[] = {MEMBER_OF};
                if (setgroups(1, groups) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) {
                    return std::string("setuid failed");
                }
                return message_of(write_by(way, vault, target));
            });
            ASSERT_EQ(result, c.message);
            if (c.message == "succeeded") {
                EXPECT_EQ(read_bytes(target), written_by(way, vault));
                EXPECT_EQ(status_of(target).st_uid, c.owner_after);
                EXPECT_EQ(status_of(target).st_gid, c.group_after);
                EXPECT_EQ(mode_of(target), c.mode_after);
            } else {
                EXPECT_EQ(snapshot(shared), before);
                EXPECT_EQ(status_of(target).st_uid, c.owner);
                EXPECT_EQ(status_of(target).st_gid, c.group);
                EXPECT_EQ(mode_of(target), c.mode);
            }
            EXPECT_EQ(snapshot(shared).size(), 1u);  // hidden files counted
            fs::remove(target);
        }
    }
}

// Writing to a symbolic link writes the file it leads to, in that file's
// folder; the link stays as it was.
TEST_F(Faults, ALinkAsDestinationWritesTheFileBehindIt) {
    const fs::path vault = make_vault();
    const fs::path sub = dir / "sub";
    const fs::path links = dir / "links";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name in links/ -> what it holds
        std::string written;                                     // the link written to, in links/
        fs::path reached;                                        // the file it leads to
    };
    const std::vector<Case> cases = {
        {"a link beside its file", {{"link", "file.bin"}}, "link", links / "file.bin"},
        {"a relative link, read from the link's folder", {{"link", "../sub/file.bin"}}, "link", sub / "file.bin"},
        {"an absolute link", {{"link", (sub / "file.bin").string()}}, "link", sub / "file.bin"},
        {"a chain of links", {{"first", "second"}, {"second", "../sub/file.bin"}}, "first", sub / "file.bin"},
    };
    for (const Way way : WAYS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(way)) + ", " + c.what);
            fs::create_directory(sub);
            fs::create_directory(links);
            write_text(c.reached, "old content");
            ASSERT_EQ(chmod(c.reached.c_str(), 0600), 0);
            for (const auto& [name, holds] : c.links) fs::create_symlink(holds, links / name);
            const auto links_before = listing(links);
            const auto sub_before = files_in(sub);

            ASSERT_EQ(message_of(write_by(way, vault, links / c.written)), "succeeded");
            EXPECT_EQ(read_bytes(c.reached), written_by(way, vault));
            EXPECT_EQ(mode_of(c.reached), 0600u);
            for (const auto& [name, holds] : c.links) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(links / name))) << name;
                EXPECT_EQ(fs::read_symlink(links / name), fs::path(holds)) << name;
            }
            // Nothing else changed or was left, hidden files included.
            if (c.reached.parent_path() == links) {
                EXPECT_EQ(listing(links).size(), links_before.size());
            } else {
                EXPECT_EQ(listing(links), links_before);
            }
            EXPECT_EQ(listing(sub).size(), sub_before.size());
            fs::remove_all(sub);
            fs::remove_all(links);
        }
    }
}

// A link to a file that does not exist yet makes that file, as a shell's
// redirection does; links that lead nowhere writable are refused.
TEST_F(Faults, LinksThatLeadNowhereAreFollowedOrRefused) {
    const fs::path vault = make_vault();
    const fs::path links = dir / "links";
    const mode_t old_mask = umask(022);
    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        fs::create_directories(links / "folder");
        fs::create_symlink("made.bin", links / "dangling");
        ASSERT_EQ(message_of(write_by(way, vault, links / "dangling")), "succeeded");
        EXPECT_EQ(read_bytes(links / "made.bin"), written_by(way, vault));
        EXPECT_EQ(mode_of(links / "made.bin"), way == Way::HIDE ? 0644u : 0600u);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(links / "dangling")));

        fs::create_symlink("missing/file.bin", links / "into-nothing");
        fs::create_symlink("loop-b", links / "loop-a");
        fs::create_symlink("loop-a", links / "loop-b");
        fs::create_symlink("folder", links / "to-folder");
        const auto before = listing(links);
        EXPECT_EQ(message_of(write_by(way, vault, links / "into-nothing")), "No such file or directory");
        EXPECT_EQ(message_of(write_by(way, vault, links / "loop-a")), "Too many levels of symbolic links");
        EXPECT_EQ(message_of(write_by(way, vault, links / "to-folder")), "Is a directory");
        EXPECT_EQ(listing(links), before);
        EXPECT_TRUE(fs::is_empty(links / "folder"));
        fs::remove_all(links);
    }
    umask(old_mask);
}

// The longest name a folder holds is 255 bytes; the hide accepts a secret of
// such a name, so the reveal must be able to write it, new or existing.
TEST_F(Faults, NamesOfEveryLengthAreWrittenNewOrExisting) {
    const fs::path vault = make_vault();
    for (const Way way : WAYS) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{240}, std::size_t{255}}) {
            const std::string name = std::string(length, 'n');
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(name_of(way)) + ", a name of " + std::to_string(length) + " bytes" +
                             (existing ? ", existing" : ", new"));
                const fs::path target = dir / name;
                if (existing) write_text(target, "old content");
                const auto count = snapshot(dir.path()).size();
                ASSERT_EQ(message_of(write_by(way, vault, target)), "succeeded");
                EXPECT_EQ(read_bytes(target), written_by(way, vault));
                EXPECT_EQ(snapshot(dir.path()).size(), count + (existing ? 0 : 1));
                fs::remove(target);
            }
        }
    }
}

// A secret named with 255 bytes, hidden and revealed into a folder under the
// name the reveal proposes, twice: the second reveal replaces the first. A
// name Windows reserves gets an underscore and still fits.
TEST_F(Faults, ASecretOfTheLongestNameRevealsOverItself) {
    struct Case {
        std::string stored, revealed;
    };
    const Case cases[] = {
        {std::string(251, 'x') + ".bin", std::string(251, 'x') + ".bin"},
        {"con." + std::string(247, 'r') + ".pdf", "_con." + std::string(246, 'r') + ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revealed);
        const fs::path long_secret = dir / c.stored;
        write_bytes(long_secret, random_bytes(3000, 5));
        const fs::path vault = dir / "vault.png";
        ASSERT_EQ(message_of(hide_file(photo, long_secret, "k", vault)), "succeeded");

        const fs::path into = dir / "revealed";
        fs::create_directory(into);
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE("reveal " + std::to_string(time));
            const auto result = reveal_file(
                vault, "k", [&](const std::string& proposed) { return std::optional<fs::path>(into / proposed); });
            ASSERT_EQ(message_of(result), "succeeded");
            EXPECT_EQ(read_bytes(into / c.revealed), read_bytes(long_secret));
            EXPECT_EQ(snapshot(into).size(), 1u);
        }
        fs::remove_all(into);
    }
}

// A device or a pipe as the destination is written into, as a shell's
// redirection does, never replaced by a regular file; so is one reached
// through a link.
TEST_F(Faults, DevicesAndPipesAreWrittenIntoNotReplaced) {
    const fs::path vault = make_vault();
    const fs::path pipe_path = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    // A reader that is there before the writer; the pipe holds 64 KiB, more than a secret of 20 KB.
    const int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const char* name : {"pipe", "to-pipe"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(message_of(reveal_to(vault, dir / name)), "succeeded");
        std::vector<std::uint8_t> got(70000);
        const ssize_t n = read(reader, got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(got, read_bytes(secret));
        EXPECT_EQ(status_of(pipe_path).st_mode & S_IFMT, S_IFIFO);
    }
    close(reader);

    if (geteuid() != 0) GTEST_SKIP() << "making a device needs root";
    const fs::path null_device = dir / "null";
    ASSERT_EQ(mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_symlink("null", dir / "to-null");
    for (const Way way : WAYS) {
        for (const char* name : {"null", "to-null"}) {
            SCOPED_TRACE(std::string(name_of(way)) + " to " + name);
            ASSERT_EQ(message_of(write_by(way, vault, dir / name)), "succeeded");
            EXPECT_EQ(status_of(null_device).st_mode & S_IFMT, S_IFCHR);
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "to-null")));
        }
    }
}

// The kernel counts every link it follows, those inside a path too, and
// calls 40 a loop. A chain of links whose targets each pass through two more
// is refused with the kernel's words where it takes more than 40, and what it
// leads to (a pipe here, which a regular file must never replace) stays; a
// shorter one is followed.
TEST_F(Faults, AChainTheKernelCallsALoopIsRefusedAndWhatItLeadsToStays) {
    const auto content = random_bytes(3000, 9);
    struct Case {
        int steps;  // links in the chain, each target through "s/s/", three links a step
        std::string message;
    };
    const Case cases[] = {{14, "succeeded"}, {15, "Too many levels of symbolic links"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps");
        const fs::path chain = dir / "chain";
        fs::create_directory(chain);
        fs::create_symlink(".", chain / "s");
        ASSERT_EQ(mkfifo((chain / "pipe").c_str(), 0600), 0);
        write_text(chain / "file.bin", "old content");
        for (const char* end : {"pipe", "file.bin"}) {
            SCOPED_TRACE(end);
            for (int i = 0; i < c.steps; ++i) {
                const std::string next = i + 1 < c.steps ? "s/s/link" + std::to_string(i + 1) : end;
                fs::remove(chain / ("link" + std::to_string(i)));
                fs::create_symlink(next, chain / ("link" + std::to_string(i)));
            }
            // A reader that is there before the writer, so a write into the pipe does not wait;
            // opened through the chain, the kernel's own walk, which tells whether it is a loop.
            int reader = open((chain / "link0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(reader < 0 ? errno : 0, c.message == "succeeded" ? 0 : ELOOP);
            if (std::string_view(end) == "pipe" && reader < 0) {
                ASSERT_GE(reader = open((chain / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
            }
            EXPECT_EQ(message_of(platform::replace_file(chain / "link0", content)), c.message);
            if (reader >= 0) close(reader);
            EXPECT_EQ(status_of(chain / "pipe").st_mode & S_IFMT, S_IFIFO);
            if (std::string_view(end) == "file.bin") {
                const auto expected =
                    c.message == "succeeded"
                        ? content
                        : std::vector<std::uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'});
                EXPECT_EQ(read_bytes(chain / "file.bin"), expected);
            }
            EXPECT_EQ(files_in(chain).size(), 2u + static_cast<std::size_t>(c.steps) + 1);  // nothing left behind
        }
        fs::remove_all(chain);
    }
}

// Another program flips a link between a device and a file while it is
// written to, again and again: the device is written into or the file
// replaced whole, never the device replaced nor the file written over in
// place (its new content followed by its old tail).
TEST_F(Faults, ALinkFlippedBetweenADeviceAndAFileNeitherReplacesTheDeviceNorTearsTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device needs root";
    const fs::path null_device = dir / "null";
    ASSERT_EQ(mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const fs::path file = dir / "file.bin";
    const fs::path link = dir / "out";
    const auto old_content = random_bytes(30000, 11);
    const auto content = random_bytes(10000, 12);
    fs::create_symlink("null", link);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool to_file = true; !stop.load(); to_file = !to_file) {
            fs::create_symlink(to_file ? "file.bin" : "null", dir / "out.next");
            fs::rename(dir / "out.next", link);
        }
    });
    int into_device = 0, into_file = 0;
    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        write_bytes(dir / "file.next", old_content);
        fs::rename(dir / "file.next", file);
        EXPECT_EQ(message_of(platform::replace_file(link, content)), "succeeded");
        EXPECT_EQ(status_of(null_device).st_mode & S_IFMT, S_IFCHR) << "round " << round;
        const auto now = read_bytes(file);
        EXPECT_TRUE(now == old_content || now == content) << "round " << round << ": " << now.size() << " bytes";
        ++(now == content ? into_file : into_device);
    }
    stop = true;
    flipper.join();
    // Both kinds of destination were met, so the race was run.
    EXPECT_GT(into_device, 0);
    EXPECT_GT(into_file, 0);
}

// The kernel's rule for links in a sticky folder that anyone may write
// (/tmp): such a link is followed only when it belongs to the writer or to
// the folder's owner. Applied whether or not the machine turns it on, so a
// link that another user planted never leads a write into the writer's files.
TEST_F(Faults, ALinkPlantedInAStickyFolderByAnotherUserIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    constexpr uid_t FOLDER_OWNER = 4321, STRANGER = 1234;
    const fs::path shared = dir / "shared";
    const fs::path inner = dir / "inner";
    fs::create_directory(inner);
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t link_owner;
        bool through_folder;  // the link names a folder on the way, not the file
        std::string message;
    };
    const Case cases[] = {
        {"a stranger's link", 01777, STRANGER, false, "Permission denied"},
        {"a stranger's link to a folder on the way", 01777, STRANGER, true, "Permission denied"},
        {"the writer's own link", 01777, 0, false, "succeeded"},
        {"the folder owner's link", 01777, FOLDER_OWNER, false, "succeeded"},
        {"a stranger's link in a folder not everyone may write", 01755, STRANGER, false, "succeeded"},
        {"a stranger's link in a folder that is not sticky", 0777, STRANGER, false, "succeeded"},
    };
    const auto content = random_bytes(2000, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), FOLDER_OWNER, FOLDER_OWNER), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        const fs::path victim = inner / "victim.bin";
        write_text(victim, "old content");
        const fs::path link = shared / "link";
        fs::create_symlink(c.through_folder ? inner : victim, link);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        const auto before = snapshot(inner);

        const fs::path written = c.through_folder ? link / "victim.bin" : link;
        EXPECT_EQ(message_of(platform::replace_file(written, content)), c.message);
        if (c.message == "succeeded") {
            EXPECT_EQ(read_bytes(victim), content);
        } else {
            EXPECT_EQ(snapshot(inner), before);
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        fs::remove_all(shared);
        fs::remove(victim);
    }
}

// The kernel's rules for what a sticky folder that others may write holds
// (/tmp): a regular file or a named pipe there that belongs neither to the
// writer nor to the folder's owner is not written, in a folder the group may
// write too (the rules at their strictest), whether or not the machine turns
// them on. A file or a pipe another user planted never receives the secret.
TEST_F(Faults, AFileOrPipePlantedInAStickyFolderByAnotherUserIsNotWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    constexpr uid_t FOLDER_OWNER = 4321, STRANGER = 1234;
    const fs::path shared = dir / "shared";
    struct Case {
        const char* what;
        mode_t folder_mode;
        bool pipe;
        uid_t owner;
        std::string message;
    };
    const Case cases[] = {
        {"a stranger's file", 01777, false, STRANGER, "Permission denied"},
        {"a stranger's pipe", 01777, true, STRANGER, "Permission denied"},
        {"a stranger's file in a folder its group may write", 01770, false, STRANGER, "Permission denied"},
        {"a stranger's pipe in a folder its group may write", 01770, true, STRANGER, "Permission denied"},
        {"the writer's own file", 01777, false, 0, "succeeded"},
        {"the writer's own pipe", 01777, true, 0, "succeeded"},
        {"the folder owner's file", 01777, false, FOLDER_OWNER, "succeeded"},
        {"the folder owner's pipe", 01777, true, FOLDER_OWNER, "succeeded"},
        {"a stranger's file in a folder nobody else may write", 01755, false, STRANGER, "succeeded"},
        {"a stranger's file in a folder that is not sticky", 0777, false, STRANGER, "succeeded"},
        {"a stranger's pipe in a folder that is not sticky", 0777, true, STRANGER, "succeeded"},
    };
    const auto content = random_bytes(2000, 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), FOLDER_OWNER, FOLDER_OWNER), 0);
        const fs::path target = shared / "out";
        int reader = -1;
        if (c.pipe) {
            ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
            // There before the writer, so a write does not wait; 64 KiB of room, more than the content.
            ASSERT_GE(reader = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
        } else {
            write_text(target, "");
        }
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(chown(target.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        const ino_t inode = status_of(target).st_ino;

        EXPECT_EQ(message_of(platform::replace_file(target, content)), c.message);
        std::vector<std::uint8_t> got;
        if (c.pipe) {
            got.resize(4000);
            const ssize_t n = read(reader, got.data(), got.size());
            got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            close(reader);
        } else {
            got = read_bytes(target);
        }
        EXPECT_EQ(got, c.message == "succeeded" ? content : std::vector<std::uint8_t>{});
        if (c.message != "succeeded") {
            EXPECT_EQ(status_of(target).st_ino, inode);
            EXPECT_EQ(status_of(target).st_uid, c.owner);
            EXPECT_EQ(mode_of(target), 0666u);
        }
        EXPECT_EQ(snapshot(shared).size(), 1u);  // hidden files counted
        fs::remove_all(shared);
    }
}

// A file the writer may write, in a folder the writer may not, is written in
// place, as a shell's redirection would write it: the same file, emptied and
// filled. A new file there is still refused.
TEST_F(Faults, AWritableFileInAFolderThatIsNotIsWrittenInPlace) {
    const fs::path vault = make_vault();
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const fs::path target = locked / "mine.bin";
    const bool root = geteuid() == 0;  // root writes any folder: the writer is then another user
    constexpr uid_t NOBODY = 65534;
    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        write_bytes(target, random_bytes(40000, 14));  // longer than both contents: a tail would show
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(chown(target.c_str(), NOBODY, NOBODY), 0);
            ASSERT_EQ(chmod(vault.c_str(), 0644), 0);
            ASSERT_EQ(chmod(photo.c_str(), 0644), 0);
            ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
        }
        const ino_t inode = status_of(target).st_ino;
        const std::string results = in_child([&] {
            if (root && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) return std::string("setuid failed");
            return message_of(write_by(way, vault, target)) + ", " + message_of(write_by(way, vault, locked / "new"));
        });
        EXPECT_EQ(results, "succeeded, Permission denied");
        EXPECT_EQ(read_bytes(target), written_by(way, vault));
        EXPECT_EQ(status_of(target).st_ino, inode);
        EXPECT_EQ(mode_of(target), 0640u);
        EXPECT_EQ(files_in(locked), std::vector<fs::path>({target}));
        if (!root) {
            ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
        }
    }
}

// Without /proc (a chroot, a sandbox) an unnamed file cannot be given a
// name: the named temporary file takes its place.
TEST_F(Faults, FilesAreWrittenWithoutProc) {
    if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
    const fs::path vault = make_vault();
    const fs::path existing = dir / "existing.bin";
    const mode_t old_mask = umask(022);
    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        write_text(existing, "old content");
        const std::string results = in_child([&] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") != 0) {
                return std::string("hiding /proc failed");
            }
            if (fs::exists("/proc/self")) return std::string("/proc is still there");
            return message_of(write_by(way, vault, dir / "new.bin")) + ", " +
                   message_of(write_by(way, vault, existing));
        });
        EXPECT_EQ(results, "succeeded, succeeded");
        EXPECT_EQ(read_bytes(dir / "new.bin"), written_by(way, vault));
        EXPECT_EQ(read_bytes(existing), written_by(way, vault));
        EXPECT_EQ(mode_of(dir / "new.bin"), way == Way::HIDE ? 0644u : 0600u);
        fs::remove(dir / "new.bin");
    }
    umask(old_mask);
    EXPECT_EQ(files_in(dir.path()).size(), 4u);  // photo, secret, vault and existing: no temporary file left
}

namespace {

platform::files_internal::ReplaceStep step_to_die_at{};

void die_at_step(platform::files_internal::ReplaceStep step) {
    if (step == step_to_die_at) raise(SIGKILL);
}

// Mounts an empty tmpfs over /proc in a mount namespace of this process's own.
bool hide_proc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0;
}

}  // namespace

// A process killed at each step of a replacement, with /proc (an unnamed
// file) and without (a named temporary file): while the new file has its
// temporary name, the old file is whole beside it and the new one its
// owner's alone (0600), whatever the old file's mode; once it has the old
// file's name it is still its owner's alone, and only then takes the old
// file's mode. The owner is the old file's from the start.
TEST_F(Faults, AReplacementKilledAtEachStepLeavesTheNewFileItsOwnersAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "hiding /proc and giving files away need root";
    using platform::files_internal::ReplaceStep;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const fs::path target = out / "existing.bin";
    const auto content = random_bytes(5000, 16);
    const std::vector<std::uint8_t> old_content = {'o', 'l', 'd'};
    for (const bool with_proc : {true, false}) {
        for (const ReplaceStep step : {ReplaceStep::TEMPORARY_NAMED, ReplaceStep::MOVED_IN}) {
            SCOPED_TRACE(std::string(with_proc ? "with /proc" : "without /proc") +
                         (step == ReplaceStep::TEMPORARY_NAMED ? ", killed once named" : ", killed once moved in"));
            write_bytes(target, old_content);
            ASSERT_EQ(chmod(target.c_str(), 0644), 0);
            ASSERT_EQ(chown(target.c_str(), 1234, 5678), 0);
            const std::string result = in_child([&] {
                if (!with_proc && !hide_proc()) return std::string("hiding /proc failed");
                step_to_die_at = step;
                platform::files_internal::replace_step_seen = die_at_step;
                return message_of(platform::replace_file(target, content));
            });
            EXPECT_TRUE(result.starts_with("the child died")) << result;
            std::vector<fs::path> temporaries;
            for (const auto& entry : fs::directory_iterator(out))
                if (entry.path().filename().string().starts_with(".orrelin-")) temporaries.push_back(entry.path());
            if (step == ReplaceStep::TEMPORARY_NAMED) {
                EXPECT_EQ(read_bytes(target), old_content);
                EXPECT_EQ(mode_of(target), 0644u);
                ASSERT_EQ(temporaries.size(), 1u);
                EXPECT_EQ(read_bytes(temporaries[0]), content);
                EXPECT_EQ(mode_of(temporaries[0]), 0600u);
                EXPECT_EQ(status_of(temporaries[0]).st_uid, 1234u);
            } else {
                EXPECT_EQ(read_bytes(target), content);
                EXPECT_EQ(mode_of(target), 0600u);
                EXPECT_EQ(status_of(target).st_uid, 1234u);
                EXPECT_EQ(status_of(target).st_gid, 5678u);
                EXPECT_TRUE(temporaries.empty());
            }
            for (const auto& file : temporaries) fs::remove(file);
        }
    }
}

// A descriptor's link in /proc (/proc/self/fd/N, and /dev/fd/N and
// /dev/stdout, which lead there) as the destination is the descriptor
// itself: written through, appending where it was opened to append, never
// replaced by a file, and its text ("pipe:[1234]", "/x/gone.txt (deleted)")
// never taken for a path. Another process's descriptor is opened anew
// through its link, appending likewise.
TEST_F(Faults, AProcessDescriptorAsDestinationIsWrittenThrough) {
    const auto content = random_bytes(3000, 17);
    const fs::path out = dir / "out";
    fs::create_directory(out);
    fs::create_symlink("/proc/self/fd", dir / "fd");  // as /dev/fd is
    const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'};
    auto appended = earlier;
    appended.insert(appended.end(), content.begin(), content.end());
    enum class Kind { LOG, PIPE, DELETED };
    enum class Through { SELF, LINK, OTHER_PROCESS };
    struct Case {
        const char* what;
        Kind kind;
        Through through;
    };
    const Case cases[] = {
        {"a log opened to append, through /proc/self/fd", Kind::LOG, Through::SELF},
        {"a log opened to append, through a link to /proc/self/fd", Kind::LOG, Through::LINK},
        {"a log opened to append by another process", Kind::LOG, Through::OTHER_PROCESS},
        {"a pipe", Kind::PIPE, Through::SELF},
        {"a pipe, through a link to /proc/self/fd", Kind::PIPE, Through::LINK},
        {"another process's pipe", Kind::PIPE, Through::OTHER_PROCESS},
        {"a file since deleted", Kind::DELETED, Through::SELF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path log = out / "log.txt";
        int fd = -1, reader = -1;
        if (c.kind == Kind::PIPE) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            reader = ends[0];
            fd = ends[1];
        } else {
            write_bytes(log, earlier);
            fd = open(log.c_str(), (c.kind == Kind::LOG ? O_WRONLY | O_APPEND : O_RDWR) | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (c.kind == Kind::DELETED) fs::remove(log);
        }
        const ino_t inode = c.kind == Kind::LOG ? status_of(log).st_ino : 0;
        const pid_t self = getpid();
        const fs::path destination = c.through == Through::LINK            ? dir / "fd" / std::to_string(fd)
                                     : c.through == Through::OTHER_PROCESS ? fs::path("/proc") / std::to_string(self) /
                                                                                 "fd" / std::to_string(fd)
                                                                           : fs::path("/proc/self/fd") / std::to_string(fd);
        const std::string result = in_child([&] {
            // The child has the descriptor too; another process's is given as the parent's.
            return message_of(platform::replace_file(destination, content));
        });
        EXPECT_EQ(result, "succeeded");
        if (c.kind == Kind::PIPE) {
            close(fd);
            std::vector<std::uint8_t> got(8000);
            const ssize_t n = read(reader, got.data(), got.size());
            got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            EXPECT_EQ(got, content);
            close(reader);
            EXPECT_TRUE(snapshot(out).empty());
        } else if (c.kind == Kind::LOG) {
            close(fd);
            EXPECT_EQ(read_bytes(log), appended);
            EXPECT_EQ(status_of(log).st_ino, inode);
            EXPECT_EQ(snapshot(out).size(), 1u);
        } else {
            std::vector<std::uint8_t> got(8000);
            const ssize_t n = pread(fd, got.data(), got.size(), 0);
            got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            close(fd);
            EXPECT_EQ(got, content);  // written at the descriptor's offset, the start
            EXPECT_TRUE(snapshot(out).empty()) << "no \"log.txt (deleted)\"";
        }
        fs::remove_all(out);
        fs::create_directory(out);
    }
}

// The access list of a replaced file is kept; a new file in a folder with a
// default list gets what the list gives, and a replaced one does not gain it.
TEST_F(Faults, ReplacingAFileKeepsItsAccessList) {
    const fs::path vault = make_vault();
    // An access list in the kernel's form: version 2, then entries of tag, permissions and id.
    const auto access_list = [](std::uint32_t user, std::uint16_t permissions) {
        std::string list;
        const auto put = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
            const std::uint8_t entry[8] = {
                std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(perm),     0,
                std::uint8_t(id),  std::uint8_t(id >> 8),  std::uint8_t(id >> 16), std::uint8_t(id >> 24)};
            list.append(reinterpret_cast<const char*>(entry), sizeof entry);
        };
        list.assign("\x02\0\0\0", 4);
        put(0x01, 6, ~0u);             // the owner: read and write
        put(0x02, permissions, user);  // one named user
        put(0x04, 0, ~0u);             // the owning group: nothing
        put(0x10, permissions, ~0u);   // the mask
        put(0x20, 0, ~0u);             // others: nothing
        return list;
    };
    const auto list_of = [](const fs::path& path, const char* name) {
        std::string list(256, '\0');
        const ssize_t n = getxattr(path.c_str(), name, list.data(), list.size());
        list.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return list;
    };
    const fs::path target = dir / "existing.bin";
    write_text(target, "old content");
    const std::string granted = access_list(4321, 4);
    if (setxattr(target.c_str(), "system.posix_acl_access", granted.data(), granted.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no access lists";

    // A folder whose default list would give user 777 read and write to every new file.
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    const std::string by_default = access_list(777, 6);
    ASSERT_EQ(setxattr(shared.c_str(), "system.posix_acl_default", by_default.data(), by_default.size(), 0), 0);
    const fs::path plain = shared / "plain.bin";
    write_text(plain, "old content");
    ASSERT_EQ(removexattr(plain.c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0600), 0);

    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        ASSERT_EQ(message_of(write_by(way, vault, target)), "succeeded");
        EXPECT_EQ(list_of(target, "system.posix_acl_access"), granted);
        EXPECT_EQ(mode_of(target), 0640u);  // the mask shows as the group's bits

        ASSERT_EQ(message_of(write_by(way, vault, plain)), "succeeded");
        EXPECT_EQ(list_of(plain, "system.posix_acl_access"), "");
        EXPECT_EQ(mode_of(plain), 0600u);

        const fs::path fresh = shared / "new.bin";
        ASSERT_EQ(message_of(write_by(way, vault, fresh)), "succeeded");
        EXPECT_EQ(list_of(fresh, "system.posix_acl_access").size(), by_default.size());
        fs::remove(fresh);
    }
}

// ---- A file cut short while it is mapped ----
//
// Another program truncates the photo or the vault while it is being read.
// Each case runs in a child process, so that a crash shows as a failed case.

namespace {

// Cuts the file at `path` to `size` bytes through a descriptor of its own.
bool cut_to(const fs::path& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool cut = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) close(fd);
    return cut;
}

// A farbfeld picture of the raster: the format of a vault that is read whole, not row by row.
std::vector<std::uint8_t> farbfeld_of(const RgbaRaster& raster) {
    std::vector<std::uint8_t> file = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    for (const std::uint32_t side : {raster.width, raster.height})
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(side >> shift));
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) file.insert(file.end(), 2, raster.pixels.data()[i]);
    return file;
}

}  // namespace

TEST_F(Faults, AMappedFileCutShortReadsZerosAndSaysSo) {
    const fs::path cut = dir / "cut.bin";
    const fs::path whole = dir / "whole.bin";
    const auto content = random_bytes(16 * 4096, 3);
    write_bytes(cut, content);
    write_bytes(whole, content);
    const std::string seen = in_child([&] {
        auto mapped = platform::MappedFile::open(cut);
        auto other = platform::MappedFile::open(whole);
        if (!mapped || !other) return std::string("open failed");
        if (!cut_to(cut, 4096 + 100)) return std::string("cut failed");
        const std::vector<std::uint8_t> read(mapped->bytes().begin(), mapped->bytes().end());
        std::string report;
        const bool before_cut = std::equal(read.begin(), read.begin() + 4196, content.begin());
        const bool zeros_after = std::all_of(read.begin() + 4196, read.end(), [](std::uint8_t b) { return b == 0; });
        report += before_cut ? "kept before the cut; " : "changed before the cut; ";
        report += zeros_after ? "zeros after; " : "not zeros after; ";
        report += message_of(mapped->status()) + "; ";
        const platform::MappedFile moved = std::move(*mapped);
        report += "moved: " + message_of(moved.status()) + "; ";
        const bool other_same = std::equal(other->bytes().begin(), other->bytes().end(), content.begin());
        report += "other: " + message_of(other->status()) + (other_same ? ", same bytes" : ", other bytes");
        return report;
    });
    EXPECT_EQ(seen,
              "kept before the cut; zeros after; Input/output error; moved: Input/output error; "
              "other: succeeded, same bytes");
}

TEST_F(Faults, APhotoOrVaultCutShortWhileReadGivesTheSystemsError) {
    const fs::path vault = make_vault();
    const std::vector<std::uint8_t> vault_bytes = read_bytes(vault);
    RgbaRaster carrier = pattern_raster(128, 128);
    embed_bits(carrier, build_frame(random_bytes(2000, 9)));
    const std::vector<std::uint8_t> farbfeld_vault = farbfeld_of(carrier);

    enum class Read { PICTURE, FRAME };
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        PictureFormat format;
        Read read;
    };
    const Case cases[] = {
        {"a PNG photo", photo_bytes, PictureFormat::PNG, Read::PICTURE},
        {"a PNG vault, read row by row", vault_bytes, PictureFormat::PNG, Read::FRAME},
        {"a farbfeld photo", farbfeld_vault, PictureFormat::FARBFELD, Read::PICTURE},
        {"a farbfeld vault, read whole", farbfeld_vault, PictureFormat::FARBFELD, Read::FRAME},
    };
    const auto read_as = [](Read read, const PictureFile& file) {
        if (read == Read::PICTURE) {
            const auto picture = file.decode();
            return picture ? std::string("succeeded") : picture.error().message;
        }
        const auto frame = read_vault_frame(file);
        return frame ? std::string("succeeded") : frame.error().message;
    };
    for (const Case& c : cases) {
        // Cut to nothing, or after the first pages: the reader needs what lies beyond either way.
        for (const off_t size : {off_t{-1}, off_t{0}, off_t{8192}}) {
            SCOPED_TRACE(std::string(c.what) + (size < 0 ? ", whole" : ", cut to " + std::to_string(size) + " bytes"));
            const fs::path path = dir / ("picture." + std::string(format_extension(c.format)));
            write_bytes(path, c.bytes);
            const std::string result = in_child([&] {
                const auto file = PictureFile::open(path);
                if (!file) return file.error().message;
                if (size >= 0 && !cut_to(path, size)) return std::string("cut failed");
                return read_as(c.read, *file);
            });
            EXPECT_EQ(result, size < 0 ? "succeeded" : "Input/output error");
        }
    }
}

// The handler takes only the faults of its own mappings: any other bus error
// ends the process as it always did.
TEST_F(Faults, ABusErrorOutsideTheMappingsStillEndsTheProcess) {
    const fs::path path = dir / "other.bin";
    write_bytes(path, random_bytes(4 * 4096));
    const std::string seen = in_child([&] {
        const auto ours = platform::MappedFile::open(photo);  // the handler is in place from here on
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* theirs = mmap(nullptr, 4 * 4096, PROT_READ, MAP_PRIVATE, fd, 0);
        if (!ours || fd < 0 || theirs == MAP_FAILED || !cut_to(path, 0)) return std::string("setup failed");
        const volatile std::uint8_t* bytes = static_cast<const std::uint8_t*>(theirs);
        const std::uint8_t last = bytes[3 * 4096];
        return "survived, read " + std::to_string(last);
    });
    EXPECT_TRUE(seen.starts_with("the child died")) << seen;  // at the read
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
        {"a", holds - frame_bytes_for(VaultKind::STANDARD, 1, 0) + 1},  // one byte more than fits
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
        const auto before = snapshot(dir.path());
        EXPECT_EQ(in_small_child([&] { return outcome(hide_file(large_photo, secret_file, "k", dir / "vault.png")); }),
                  too_large(frame_bytes_for(VaultKind::STANDARD, c.name.size(), c.size), holds));
        EXPECT_EQ(snapshot(dir.path()), before);
        fs::remove(secret_file);
    }
}

TEST_F(Faults, ASecretOfUnknownSizeIsCheckedOnceRead) {
    // Through a FIFO the secret's size is known only once it is read, and it
    // is read no further than one byte past what the photo holds: a secret
    // that does not fit is refused as needing more than that, where a file
    // of the same bytes is refused with its size before it is read; one
    // that fits, even exactly, is hidden.
    write_bytes(dir / "small.png", encode_vault_png(pattern_raster(64, 64)));
    const std::uint64_t holds = raster_capacity(64, 64);
    // Both names take 8 bytes, so both frames take as many.
    const std::size_t fits = holds - frame_bytes_for(VaultKind::STANDARD, 8, 0);
    struct Case {
        std::vector<std::uint8_t> content;
        std::string from_file, from_fifo;
    };
    const Case cases[] = {
        {random_bytes(4000), too_large(frame_bytes_for(VaultKind::STANDARD, 8, 4000), holds), too_large_past(holds, holds)},
        {random_bytes(fits + 1), too_large(holds + 1, holds), too_large_past(holds, holds)},
        {random_bytes(fits), "succeeded", "succeeded"},
        {random_bytes(300), "succeeded", "succeeded"},
    };
    const fs::path small = dir / "small.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.content.size()) + " bytes");
        write_bytes(dir / "file.bin", c.content);
        EXPECT_EQ(outcome(hide_file(small, dir / "file.bin", "k", dir / "from-file.png")), c.from_file);
        {
            const FedFifo fifo(dir / "fifo.bin", c.content);
            EXPECT_EQ(outcome(hide_file(small, dir / "fifo.bin", "k", dir / "from-fifo.png")), c.from_fifo);
        }
        fs::remove(dir / "fifo.bin");
        if (c.from_fifo == "succeeded") {
            const auto revealed = reveal_file(dir / "from-fifo.png", "k", [&](const std::string&) {
                return std::optional<fs::path>(dir / "revealed.bin");
            });
            ASSERT_EQ(message_of(revealed), "succeeded");
            EXPECT_EQ(read_bytes(dir / "revealed.bin"), c.content);
        }
    }
}

TEST_F(Faults, APhotoReplacedWhileTheSecretIsReadIsTheOneOpenedFirst) {
    // A hide opens its photo once, before it reads the secret: the picture
    // that another program moves over the photo's name meanwhile, far too
    // small for the secret, is neither probed nor decoded. The secret comes
    // through a FIFO of one page, so the writer knows that the hide is
    // reading it (and so has opened the photo) once a write of more than a
    // page has gone through; then it replaces the photo and writes the rest.
    write_bytes(dir / "small.png", encode_vault_png(pattern_raster(64, 64)));
    const fs::path fifo = dir / "secret.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t> content = random_bytes(20000, 5);
    std::string writer_failure;
    std::thread writer([&] {
        // Should the hide stop reading, a write fails instead of ending the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the hide to open it
        if (fd < 0) {
            writer_failure = "open failed";
            return;
        }
        const auto write_all = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to;) {
                const ssize_t written = ::write(fd, content.data() + at, to - at);
                if (written <= 0) return false;
                at += static_cast<std::size_t>(written);
            }
            return true;
        };
        std::error_code moved;
        if (fcntl(fd, F_SETPIPE_SZ, 4096) < 0 || !write_all(0, 16384)) {
            writer_failure = "first write failed";
        } else {
            fs::rename(dir / "small.png", photo, moved);
            if (moved || !write_all(16384, content.size())) writer_failure = "replacing the photo failed";
        }
        ::close(fd);
    });
    const Result<> hidden = hide_file(photo, fifo, "k", dir / "vault.png");
    writer.join();
    ASSERT_EQ(writer_failure, "");
    ASSERT_EQ(message_of(hidden), "succeeded");
    const Result<RgbaRaster> vault = load_raster(dir / "vault.png");
    ASSERT_TRUE(vault.ok()) << vault.error().message;
    EXPECT_EQ(vault->width, 256u);
    EXPECT_EQ(vault->height, 256u);
    ASSERT_EQ(message_of(reveal_to(dir / "vault.png", dir / "revealed.bin")), "succeeded");
    EXPECT_EQ(read_bytes(dir / "revealed.bin"), content);
}

TEST_F(Faults, AnEndlessSecretIsReadOnlyAsFarAsAPhotoCouldHoldIt) {
    // A pipe that never ends, and a sparse file far past what any photo
    // holds: each is read at most one byte past what the photo holds, or,
    // when the photo cannot be opened, past what the largest photo the
    // decoders accept holds (48 MiB). The child may take some of that, never
    // all the pipe gives. A photo that cannot be opened gives its own failure.
    write_bytes(dir / "small.png", encode_vault_png(pattern_raster(64, 64)));
    write_text(dir / "damaged.png", "not a picture");
    const Result<RgbaRaster> damaged = load_raster(dir / "damaged.png");
    ASSERT_FALSE(damaged.ok());
    const fs::path sparse = dir / "secrets" / "sparse.bin";
    fs::create_directory(dir / "secrets");
    { std::ofstream touch(sparse); }
    fs::resize_file(sparse, std::uint64_t{8} << 30);
    const std::uint64_t holds = raster_capacity(64, 64);
    struct Case {
        const char* photo;
        bool endless;
        std::string message;
    };
    const Case cases[] = {
        {"small.png", true, too_large_past(holds, holds)},
        {"damaged.png", true, describe(damaged.error())},
        {"damaged.png", false, describe(damaged.error())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + (c.endless ? ", endless pipe" : ", sparse file"));
        const fs::path endless = dir / "secrets" / "endless.bin";
        const std::string result = in_small_child(
            [&] {
                std::optional<EndlessFifo> pipe;
                if (c.endless) pipe.emplace(endless);
                return outcome(hide_file(dir / c.photo, c.endless ? endless : sparse, "k", dir / "vault.png"));
            },
            std::uint64_t{256} << 20);
        EXPECT_EQ(result, c.message);
        EXPECT_FALSE(fs::exists(dir / "vault.png"));
        fs::remove(endless);
    }
}

TEST_F(Faults, APipeAsPhotoOrVaultIsRefusedWithoutWaitingForAWriter) {
    // Nobody writes into the pipe: a read of it would wait for ever. The
    // child ends itself with an alarm should it wait at all.
    const fs::path pipe = dir / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string seen = in_child([&] {
        alarm(30);
        std::string report = "hide: " + outcome(hide_file(pipe, secret, "k", dir / "vault.png"));
        report += "; reveal: " + outcome(reveal_to(pipe, dir / "revealed.bin"));
        return report;
    });
    const std::string refused = describe(fail(ErrorCode::NOT_A_REGULAR_FILE));
    EXPECT_EQ(seen, "hide: " + refused + "; reveal: " + refused);
    EXPECT_FALSE(fs::exists(dir / "vault.png"));
    EXPECT_FALSE(fs::exists(dir / "revealed.bin"));
}
