// orrelin-vault as a black box: exit codes, messages, and where the key comes from.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"
#include "vault/vault_png.h"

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
        {"frobnicate", "x"},
    };
    for (const auto& args : mistakes) {
        const Outcome o = run("swordfish\n", args);
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(o.err.find("usage: orrelin-vault hide PHOTO SECRET VAULT"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "v.png"));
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
