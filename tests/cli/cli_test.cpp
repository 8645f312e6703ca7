// orrelin-vault as a black box: exit codes, messages, and where the key comes from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/memory_scan.h"
#include "support/test_support.h"
#include "vault/cipher.h"
#include "vault/frame_reader.h"
#include "vault/vault_png.h"
#include "version.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string text_of(const fs::path& path) {
    const auto bytes = read_bytes(path);
    return {bytes.begin(), bytes.end()};
}

class Cli : public ::testing::Test {
protected:
    TempDir dir;
    fs::path photo = dir / "photo.png";
    fs::path secret = dir / "plan.txt";

    void SetUp() override {
        write_bytes(photo, encode_vault_png(pattern_raster(64, 64)));
        write_text(secret, "meet at dawn\n");
    }

    // Runs the program with `input` on standard input, after `setup` (shell
    // commands ending in ";").
    Outcome run(const std::string& input, const std::vector<std::string>& args, const std::string& setup = "") {
        std::string command =
            setup + "printf '%s' " + quote(input) + " | " + quote((bin_dir() / "orrelin-vault").string());
        for (const auto& a : args) command += " " + quote(a);
        command += " >" + quote((dir / ".out").string()) + " 2>" + quote((dir / ".err").string());
        const int status = run_command(command);
        return {status, text_of(dir / ".out"), text_of(dir / ".err")};
    }

    // Starts `orrelin-vault hide PHOTO SECRET VAULT` with the given standard
    // input; its standard output and error go to `output`. With `terminal`,
    // the input is the terminal of a session of its own, its controlling
    // terminal. Every signal has its default action in the child, as a
    // program started from an interactive shell has it.
    pid_t start_hide(int input, int output, const fs::path& secret_path, bool terminal) {
        const std::string program = (bin_dir() / "orrelin-vault").string();
        const std::string photo_arg = photo.string();
        const std::string secret_arg = secret_path.string();
        const std::string vault_arg = (dir / "vault.png").string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),   const_cast<char*>("hide"),
                                   const_cast<char*>(photo_arg.c_str()), const_cast<char*>(secret_arg.c_str()),
                                   const_cast<char*>(vault_arg.c_str()), nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (terminal) {
                setsid();
                ioctl(input, TIOCSCTTY, 0);
            }
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit no_core{0, 0};  // SIGQUIT leaves no core file behind
            setrlimit(RLIMIT_CORE, &no_core);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
};

// Waits for `pid` to end, at most a minute (then it is killed): its status.
int wait_for(pid_t pid) {
    int status = 0;
    for (int tries = 0; tries < 6000; ++tries) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
    return status;
}

// A pseudo-terminal of the test's own, in the usual line mode with echo on.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("the pseudo-terminal cannot be opened");
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_lflag |= ECHO | ICANON | ISIG;
        tcsetattr(slave, TCSANOW, &mode);
    }
    ~Terminal() {
        close(slave);
        close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool echoes() const {
        termios mode{};
        tcgetattr(slave, &mode);
        return (mode.c_lflag & ECHO) != 0;
    }

    // Reads what the program writes until `text` has come, for at most a minute.
    bool wait_for_output(std::string_view text) const {
        std::string seen;
        for (int polls = 0; polls < 600 && seen.find(text) == std::string::npos; ++polls) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        return seen.find(text) != std::string::npos;
    }
};

}  // namespace

TEST_F(Cli, HideThenRevealToAFileAndIntoAFolder) {
    const std::string vault = (dir / "vault.png").string();
    const Outcome hidden = run("swordfish\n", {"hide", photo.string(), secret.string(), vault});
    EXPECT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.out + hidden.err, "");

    const Outcome revealed = run("swordfish\r\n", {"reveal", vault, (dir / "out.txt").string()});
    EXPECT_EQ(revealed.status, 0) << revealed.err;
    EXPECT_EQ(revealed.out + revealed.err, "");
    EXPECT_EQ(text_of(dir / "out.txt"), "meet at dawn\n");

    fs::create_directory(dir / "into");
    const Outcome into = run("swordfish", {"reveal", vault, "--into", (dir / "into").string()});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(text_of(dir / "into" / "plan.txt"), "meet at dawn\n");
}

TEST_F(Cli, FailuresPrintTheWindowsMessageAndExitOne) {
    const std::string vault = (dir / "vault.png").string();
    ASSERT_EQ(run("swordfish\n", {"hide", photo.string(), secret.string(), vault}).status, 0);
    struct Case {
        std::string input;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"swordfis\n", {"reveal", vault, (dir / "x").string()}, "ERROR: Wrong Encryption Key\n"},
        {"", {"reveal", vault, (dir / "x").string()}, "ERROR: Wrong Encryption Key\n"},  // an empty key is a key
        {"\n",
         {"hide", photo.string(), secret.string(), (dir / "v2.png").string()},
         "ERROR: No Encryption Key Entered\n"},
        {"k\n",
         {"hide", photo.string(), (dir / "gone").string(), (dir / "v2.png").string()},
         "ERROR: No such file or directory\n"},
        {"k\n", {"reveal", secret.string(), (dir / "x").string()}, "ERROR: Unsupported picture format \".txt\"\n"},
        {"k\n", {"capacity", (dir / "gone.png").string()}, "ERROR: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.input, c.args);
        EXPECT_EQ(o.status, 1) << c.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "v2.png"));
}

TEST_F(Cli, UsageMistakesExitTwoAndTheKeyIsNeverAnArgument) {
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"hide"},
        {"hide", photo.string(), secret.string()},
        {"hide", "--key", "swordfish", photo.string(), secret.string(), (dir / "v.png").string()},
        {"reveal", "v.png"},
        {"reveal", "v.png", "--into"},
        {"capacity"},
        {"capacity", "--hardened"},
        {"hide", "--hardened", photo.string(), secret.string()},
        {"frobnicate", "x"},
        {"hide", "--into", dir.path().string(), photo.string(), secret.string(), (dir / "v.png").string()},
        {"reveal", "--hardened", photo.string(), (dir / "v.png").string()},
        {"reveal", photo.string(), "--into", dir.path().string(), "--into", dir.path().string()},
        {"capacity", photo.string(), "--into"},
        {"capacity", photo.string(), "-h"},
        {"--bogus", "--help"},  // the first met counts
        {"--", "--help"},       // no option: a command that does not exist
        {"hide", photo.string(), secret.string(), "--"},
    };
    for (const auto& args : mistakes) {
        const Outcome o = run("swordfish\n", args);
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(o.err.find("usage: orrelin-vault hide [--hardened] PHOTO SECRET VAULT"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "v.png"));
}

// --help and --version, wherever they stand before "--", answer on standard
// output and exit 0, reading no key; of the two the first counts.
TEST_F(Cli, HelpAndVersionAnswerOnStandardOutput) {
    const std::string usage = run("", {"frobnicate"}).err;
    ASSERT_NE(usage.find("usage: orrelin-vault hide [--hardened] PHOTO SECRET VAULT\n"), std::string::npos);
    const std::string version = "orrelin-vault " ORRELIN_VERSION "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--help"}, usage},
        {{"hide", photo.string(), "--help"}, usage},
        {{"reveal", "--help", "--bogus"}, usage},
        {{"--version"}, version},
        {{"capacity", "--version", "--help"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = run("swordfish\n", c.args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
}

// Options may stand before, between or after the operands; "--" ends them,
// so a file whose name begins with "-" can be named after it; a lone "-" is
// an operand, never an option.
TEST_F(Cli, OptionsStandAnywhereAndDoubleDashEndsThem) {
    const std::string opaque_capacity = run("", {"capacity", "--hardened", photo.string()}).out;
    EXPECT_EQ(run("", {"capacity", photo.string(), "--hardened"}).out, opaque_capacity);
    EXPECT_NE(run("", {"capacity", photo.string()}).out, opaque_capacity);

    const fs::path vault = dir / "vault.png";
    ASSERT_EQ(run("k\n", {"hide", photo.string(), secret.string(), vault.string(), "--hardened"}).status, 0);
    const auto frame = read_vault_frame(vault);
    EXPECT_TRUE(!frame.ok() || !open_payload(derive_key("k"), *frame)) << "a hardened vault, not a standard one";
    fs::create_directory(dir / "into");
    const Outcome into = run("k\n", {"reveal", "--into", (dir / "into").string(), vault.string()});
    ASSERT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(text_of(dir / "into" / "plan.txt"), "meet at dawn\n");

    // A secret named "--hardened" in the current folder, hidden in a standard vault.
    write_text(dir / "--hardened", "not an option\n");
    const std::string in_dir = "cd " + quote(dir.path().string()) + "; ";
    ASSERT_EQ(run("k\n", {"hide", "--", photo.string(), "--hardened", "dashed.png"}, in_dir).status, 0);
    ASSERT_EQ(run("k\n", {"reveal", "--into", "into", "--", "dashed.png"}, in_dir).status, 0);
    EXPECT_EQ(text_of(dir / "into" / "--hardened"), "not an option\n");
    const auto dashed = read_vault_frame(dir / "dashed.png");
    ASSERT_TRUE(dashed.ok());
    EXPECT_TRUE(open_payload(derive_key("k"), *dashed)) << "a standard vault";

    // "-" is a photo's name here, not an option: the photo's failure, not the usage.
    const Outcome lone = run("", {"capacity", "-"});
    EXPECT_EQ(lone.status, 1) << lone.err;
    EXPECT_EQ(lone.err.rfind("ERROR: ", 0), 0u) << lone.err;
}

// The command line reads a secret from a pipe, as from a shell's process
// substitution; the window alone takes regular files only.
TEST_F(Cli, HideReadsASecretFromAPipe) {
    const std::string program = quote((bin_dir() / "orrelin-vault").string());
    const fs::path vault = dir / "piped.png";
    const std::string command = "printf 'k\\n' | " + program + " hide " + quote(photo.string()) +
                                " <(printf 'through a pipe') " + quote(vault.string());
    ASSERT_EQ(run_command("bash -c " + quote(command)), 0);
    const Outcome revealed = run("k\n", {"reveal", vault.string(), (dir / "out").string()});
    ASSERT_EQ(revealed.status, 0) << revealed.err;
    EXPECT_EQ(text_of(dir / "out"), "through a pipe");
}

TEST_F(Cli, CapacityIsWhatTheContentMayTakeForAnEmptyName) {
    write_bytes(dir / "ten.png", encode_vault_png(pattern_raster(10, 1)));
    EXPECT_EQ(run("", {"capacity", photo.string()}).out, "1515\n");  // 3 * 64 * 64 / 8 - 21
    EXPECT_EQ(run("", {"capacity", (dir / "ten.png").string()}).out, "0\n");

    // Exactly that much content with a one-byte name does not fit; one byte less does.
    write_bytes(dir / "a", random_bytes(1515));
    EXPECT_EQ(run("k\n", {"hide", photo.string(), (dir / "a").string(), (dir / "v.png").string()}).err,
              "ERROR: Secret File Too Large For Photo (needs 1537 bytes, photo holds 1536)\n");
    write_bytes(dir / "a", random_bytes(1514));
    EXPECT_EQ(run("k\n", {"hide", photo.string(), (dir / "a").string(), (dir / "v.png").string()}).status, 0);
}

// The hardened vault takes 53 bytes besides the name and the content: the
// salt, the sealed length, the tag and the name's length byte. Checked
// before anything is derived or written. Transparent pixels carry nothing.
TEST_F(Cli, HardenedCapacityCountsItsOverhead) {
    RgbaRaster raster = pattern_raster(64, 64);
    for (std::size_t i = 3; i < raster.pixels.size(); i += 4) raster.pixels[i] = 255;
    const fs::path opaque = dir / "opaque.png";
    write_bytes(opaque, encode_vault_png(std::move(raster)));
    EXPECT_EQ(run("", {"capacity", "--hardened", opaque.string()}).out, "1483\n");  // 3 * 64 * 64 / 8 - 53
    write_bytes(dir / "a", random_bytes(1483));
    EXPECT_EQ(run("k\n", {"hide", "--hardened", opaque.string(), (dir / "a").string(), (dir / "v.png").string()}).err,
              "ERROR: Secret File Too Large For Photo (needs 1537 bytes, photo holds 1536)\n");
    EXPECT_FALSE(fs::exists(dir / "v.png"));
    // The noise photo has a few pixels of alpha 0.
    EXPECT_LT(std::stoul(run("", {"capacity", "--hardened", photo.string()}).out), 1483u);

    // 450 of 900 pixels transparent: the header tells 337 bytes, the rest carry 168.
    RgbaRaster half = pattern_raster(30, 30);
    for (std::size_t p = 0; p < 900; ++p) half.pixels[4 * p + 3] = p < 450 ? 0 : 255;
    write_bytes(dir / "half.png", encode_vault_png(std::move(half)));
    write_bytes(dir / "a", random_bytes(284));
    const Outcome refused =
        run("k\n", {"hide", "--hardened", (dir / "half.png").string(), (dir / "a").string(), (dir / "v.png").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "ERROR: Secret File Too Large For Photo (needs 338 bytes, photo holds 168)\n");
    EXPECT_FALSE(fs::exists(dir / "v.png"));
}

// A hardened vault opens under its key through the same reveal command, and
// under any other key gives what the picture gives as a standard vault.
TEST_F(Cli, HardenedVaultOpensOnlyUnderItsKey) {
    const fs::path vault = dir / "hardened.png";
    ASSERT_EQ(run("swordfish\n", {"hide", "--hardened", photo.string(), secret.string(), vault.string()}).status, 0);
    const Outcome opened = run("swordfish\n", {"reveal", vault.string(), (dir / "out").string()});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(read_bytes(dir / "out"), read_bytes(secret));
    const Outcome wrong = run("swordfish!\n", {"reveal", vault.string(), (dir / "wrong").string()});
    EXPECT_EQ(wrong.status, 1);
    const Outcome plain = run("swordfish!\n", {"reveal", photo.string(), (dir / "wrong").string()});
    EXPECT_EQ(wrong.err, plain.err) << "a wrong key tells a hardened vault from its photo";
    EXPECT_FALSE(fs::exists(dir / "wrong"));
}

TEST_F(Cli, HideRefusesASecretTooLargeBeforeReadingIt) {
    // 8 GiB, sparse, and the program held to 256 MiB: reading the secret
    // would fail. AddressSanitizer reserves more address space than that
    // limit allows, so there it is the largest allocation that is held small.
#ifdef ORRELIN_ASAN
    const std::string small_memory = "export ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=256\"; ";
#else
    const std::string small_memory = "ulimit -v 262144; ";
#endif
    const fs::path large = dir / "large.iso";
    write_text(large, "");
    fs::resize_file(large, std::uint64_t{8} << 30);
    const Outcome o = run("k\n", {"hide", photo.string(), large.string(), (dir / "v.png").string()}, small_memory);
    EXPECT_EQ(o.status, 1);
    // 8 GiB of content, 9 bytes of name and 21 of frame; 3 * 64 * 64 / 8 bytes of room.
    EXPECT_EQ(o.err, "ERROR: Secret File Too Large For Photo (needs 8589934622 bytes, photo holds 1536)\n");
    EXPECT_FALSE(fs::exists(dir / "v.png"));
}

// The name a file takes under --into is the vault maker's choice: it never
// replaces what the folder holds, never follows a link there, and never makes
// a hidden file. A path the user typed is replaced, as a redirection would.
TEST_F(Cli, RevealIntoAFolderReplacesNothingFollowsNoLinkAndHidesNothing) {
    const fs::path dotted = dir / ".bashrc";
    write_text(dotted, "alias ls='rm -rf ~'\n");
    const std::string plan_vault = (dir / "plan.png").string(), dotted_vault = (dir / "dotted.png").string();
    ASSERT_EQ(run("k\n", {"hide", photo.string(), secret.string(), plan_vault}).status, 0);
    ASSERT_EQ(run("k\n", {"hide", photo.string(), dotted.string(), dotted_vault}).status, 0);
    const fs::path into = dir / "into", elsewhere = dir / "elsewhere";
    struct Case {
        const char* what;
        std::string vault;
        std::function<void()> setup;  // what the folder holds before
        std::string err;              // empty: the reveal succeeds
        const char* written;          // the file it writes, for a success
    };
    const std::vector<Case> cases = {
        {"a file of the stored name", plan_vault, [&] { write_text(into / "plan.txt", "mine"); },
         "ERROR: File exists: plan.txt\n", nullptr},
        {"a link of the stored name", plan_vault,
         [&] {
             write_text(elsewhere / "plan.txt", "mine");
             fs::create_symlink(elsewhere / "plan.txt", into / "plan.txt");
         },
         "ERROR: File exists: plan.txt\n", nullptr},
        {"a dangling link of the stored name", plan_vault,
         [&] { fs::create_symlink(elsewhere / "made.txt", into / "plan.txt"); }, "ERROR: File exists: plan.txt\n",
         nullptr},
        {"a hidden file of the stored name", dotted_vault, [&] { write_text(into / ".bashrc", "mine"); }, "",
         "_.bashrc"},
        {"a file of the name it takes", dotted_vault, [&] { write_text(into / "_.bashrc", "mine"); },
         "ERROR: File exists: _.bashrc\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(into);
        fs::create_directory(elsewhere);
        c.setup();
        const auto into_before = snapshot(into), elsewhere_before = snapshot(elsewhere);
        const Outcome o = run("k\n", {"reveal", c.vault, "--into", into.string()});
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.status, c.err.empty() ? 0 : 1);
        if (c.written != nullptr) {
            EXPECT_EQ(text_of(into / c.written), text_of(dotted));
            EXPECT_EQ(snapshot(into).size(), into_before.size() + 1);
        } else {
            EXPECT_EQ(snapshot(into), into_before);
        }
        EXPECT_EQ(snapshot(elsewhere), elsewhere_before);
        EXPECT_FALSE(fs::exists(elsewhere / "made.txt"));
        fs::remove_all(into);
        fs::remove_all(elsewhere);
    }

    // A path the user typed is replaced.
    write_text(dir / "typed.txt", "old");
    const Outcome typed = run("k\n", {"reveal", plan_vault, (dir / "typed.txt").string()});
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(text_of(dir / "typed.txt"), "meet at dawn\n");
}

// Standard output as OUTPUT, by any of its names ("-", /dev/stdout,
// /dev/fd/1, /proc/self/fd/1, a process substitution's /dev/fd/63), is
// written through: the bytes go down the pipe, a log opened to append keeps
// its earlier lines and its inode, and a file deleted since makes no file
// named after it ("gone.txt (deleted)"). A hide's VAULT of "-" likewise.
TEST_F(Cli, StandardOutputAsOutputIsWrittenThrough) {
    const std::string vault = (dir / "vault.png").string();
    ASSERT_EQ(run("k\n", {"hide", photo.string(), secret.string(), vault}).status, 0);
    const std::string program = quote((bin_dir() / "orrelin-vault").string());
    // Runs `script` in bash in the test's folder, with the key on standard input.
    const auto shell = [&](const std::string& script) {
        return run_command("cd " + quote(dir.path().string()) + " && printf 'k\\n' | bash -c " + quote(script) +
                           " 2>" + quote((dir / ".err").string()));
    };
    struct Case {
        const char* what;
        std::string output;       // as the shell reads it
        std::string redirection;  // after the command
        const char* written;      // the file that gets the secret
        std::string before;       // what it held before
    };
    const std::vector<Case> cases = {
        {"/dev/stdout into a pipe", "/dev/stdout", " | cat > out.txt", "out.txt", ""},
        {"- into a pipe", "-", " | cat > out.txt", "out.txt", ""},
        {"/dev/fd/1 into a pipe", "/dev/fd/1", " | cat > out.txt", "out.txt", ""},
        {"/proc/self/fd/1 into a pipe", "/proc/self/fd/1", " | cat > out.txt", "out.txt", ""},
        {"a process substitution", ">(cat > out.txt)", "; wait $!", "out.txt", ""},
        {"/dev/stdout appended to a log", "/dev/stdout", " >> log.txt", "log.txt", "earlier line\n"},
        {"- appended to a log", "-", " >> log.txt", "log.txt", "earlier line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / c.written, c.before);
        struct stat before {};
        ASSERT_EQ(stat((dir / c.written).c_str(), &before), 0);
        const int status = shell(program + " reveal " + quote(vault) + " " + c.output + c.redirection);
        EXPECT_EQ(status, 0) << text_of(dir / ".err");
        EXPECT_EQ(text_of(dir / c.written), c.before + "meet at dawn\n");
        struct stat after {};
        ASSERT_EQ(stat((dir / c.written).c_str(), &after), 0);
        if (!c.before.empty()) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced";
        }
        fs::remove(dir / c.written);
    }

    // A file deleted after it became standard output.
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    write_text(dir / "gone.txt", "");
    const auto present = listed();
    EXPECT_EQ(shell("exec > gone.txt; rm gone.txt; " + program + " reveal " + quote(vault) + " /dev/stdout"), 0)
        << text_of(dir / ".err");
    auto expected = present;
    expected.erase(std::find(expected.begin(), expected.end(), "gone.txt"));
    EXPECT_EQ(listed(), expected);

    // A vault written to standard output opens as one.
    EXPECT_EQ(shell(program + " hide " + quote(photo.string()) + " " + quote(secret.string()) + " - > piped.png"), 0)
        << text_of(dir / ".err");
    const Outcome revealed = run("k\n", {"reveal", (dir / "piped.png").string(), (dir / "from-pipe.txt").string()});
    EXPECT_EQ(revealed.status, 0) << revealed.err;
    EXPECT_EQ(text_of(dir / "from-pipe.txt"), "meet at dawn\n");
}

// A signal that ends the program at the key prompt, which has turned echo
// off: typed at the terminal (its control character) or sent.
struct EndingSignal {
    const char* name;
    int signal;
    const char* typed;  // nullptr: sent with kill
};

constexpr EndingSignal ENDING_SIGNALS[] = {
    {"CtrlC", SIGINT, "\x03"},
    {"CtrlBackslash", SIGQUIT, "\x1c"},
    {"HangUp", SIGHUP, nullptr},
    {"Terminate", SIGTERM, nullptr},
};

class CliSignal : public Cli, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(CliSignal, ASignalAtTheKeyPromptLeavesTheTerminalEchoing) {
    const EndingSignal& c = GetParam();
    const Terminal terminal;
    const pid_t pid = start_hide(terminal.slave, terminal.slave, secret, true);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(terminal.wait_for_output("Encryption key: "));
    EXPECT_FALSE(terminal.echoes()) << "the prompt comes once echo is off";

    ASSERT_EQ(write(terminal.master, "half a k", 8), 8);
    if (c.typed != nullptr) {
        ASSERT_EQ(write(terminal.master, c.typed, 1), 1);
    } else {
        kill(pid, c.signal);
    }
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(terminal.echoes());
    EXPECT_FALSE(fs::exists(dir / "vault.png"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::ValuesIn(ENDING_SIGNALS),
                         [](const auto& test) { return std::string(test.param.name); });

// The key is read from the pipe with read(2): no buffer of stdio keeps a
// copy of its line. While the program waits for the secret (a named pipe),
// its memory holds the key once: in the key's own text.
TEST_F(Cli, TheKeyIsHeldOnceWhileTheProgramRuns) {
    const testing_support::MaskedSecret key = testing_support::MaskedSecret::random(24);
    const fs::path fifo = dir / "secret.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const int output = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = start_hide(input[0], output, fifo, false);
    close(input[0]);
    close(output);
    ASSERT_GT(pid, 0);
    key.use_plain([&](std::string_view plain) {
        EXPECT_EQ(write(input[1], plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    });
    ASSERT_EQ(write(input[1], "\nmore lines after the key\n", 26), 26);
    close(input[1]);

    // The program has read the key once it opens the secret.
    int secret_fd = -1;
    for (int tries = 0; tries < 6000 && secret_fd < 0; ++tries) {
        secret_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (secret_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(secret_fd, 0) << "the program never opened the secret: " << text_of(dir / ".err");
    const testing_support::Copies copies = testing_support::copies_in_memory(key, pid);
    EXPECT_EQ(copies.utf8, 1u);

    ASSERT_EQ(fcntl(secret_fd, F_SETFL, 0), 0);
    ASSERT_EQ(write(secret_fd, "meet at dawn\n", 13), 13);
    close(secret_fd);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text_of(dir / ".err");
    EXPECT_TRUE(fs::exists(dir / "vault.png"));
}
