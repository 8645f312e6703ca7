// The real GTK file dialogs in the shipped program on a private X server:
// a dialog's window is gone from the screen as soon as it has closed, with
// nothing of GTK's left to run while the program waits for its next event,
// and the dialogs leave no settings of theirs in the user's home.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/harness.h"
#include "support/test_support.h"
#include "window/x_session.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* MAIN_WINDOW = "^Orrelin 1\\.4\\.3$";
// A GTK dialog with no title of ours is named after the program.
constexpr const char* DIALOG = "^Orrelin$";

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

// Where a button of the first screen is, in the window's pixels, from the
// same layout drawn headlessly.
std::pair<int, int> place_of(const std::string& label) {
    screen_test::Screen screen;
    screen.frame();
    screen.frame();
    const screen_test::Item* item = screen.item(label);
    if (item == nullptr) throw std::runtime_error("no item " + label);
    const ImVec2 centre = item->rect.centre();
    return {static_cast<int>(centre.x), static_cast<int>(centre.y)};
}

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto tool = missing_tool()) GTEST_SKIP() << *tool << " is not installed; scripts/setup installs it";
        ASSERT_TRUE(fs::exists(program())) << program();
        fs::create_directories(folder / "home");
    }

    static const fs::path& program() {
        static const fs::path binary = testing_support::bin_dir() / "Orrelin";
        return binary;
    }

    // The program's whole environment, as the other window tests give it.
    std::map<std::string, std::string> environment(const XServer& x) const {
        std::map<std::string, std::string> env = {
            {"HOME", (folder / "home").string()},
            {"PATH", "/usr/bin:/bin"},
            {"DISPLAY", x.display()},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
        };
#ifdef ORRELIN_SANITIZED
        env["ASAN_OPTIONS"] = "detect_leaks=0";  // as in window_test.cpp: Mesa's leaks cannot be named
#endif
        return env;
    }

    testing_support::TempDir folder;
};

// Clicks the program's button at (x, y) of the screen until a dialog shows;
// gives the dialog, nothing when none came. A click made while the frame
// that ran the last dialog ends is dropped as made on a held window, and so
// is one made while the dialog opens, so a second dialog never opens.
std::optional<unsigned long> open_dialog(XClient& client, std::pair<int, int> button) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        client.click(button.first, button.second);
        if (const auto dialog = client.next_mapped(DIALOG, 500ms)) return dialog;
    }
    return std::nullopt;
}

// How a test closes a dialog: as people do, from the keyboard and with the
// mouse, and as a window manager does when its close box is clicked.
enum class Close { ESCAPE, CANCEL_BUTTON, CLOSE_REQUEST };

struct ClosingWay {
    const char* name;
    Close way;
};

class ClosedDialogTest : public FileDialogsTest, public ::testing::WithParamInterface<ClosingWay> {};

// Opens and closes 100 dialogs of the running program in one way (300 in
// all). Each closed dialog is gone from the screen (unmapped or destroyed)
// within half a second, while the program, its frame ended, waits for its
// next event and nothing runs GTK. GTK's requests to unmap and destroy the
// window must have left the process by then: held in Xlib's buffer, a
// closed dialog stays on the screen, drawn and frozen, until the next
// dialog runs GTK.
TEST_P(ClosedDialogTest, IsGoneFromTheScreenAtOnce) {
    constexpr int DIALOGS = 100;
    XServer x;
    XClient client(x.display());
    Program orrelin(program(), environment(x), folder / "stderr.txt", folder.path());
    const std::optional<unsigned long> window = client.next_mapped(MAIN_WINDOW, 30s);
    ASSERT_TRUE(window) << "no window appeared; standard error: " << read_text(folder / "stderr.txt");
    const auto [button_x, button_y] = place_of("📷 Open Photo");
    const std::pair<int, int> open_photo = client.on_screen(*window, button_x, button_y);

    std::vector<int> stayed;  // the dialogs, counted from 1, that were still shown after half a second
    const auto started = std::chrono::steady_clock::now();
    for (int n = 1; n <= DIALOGS; ++n) {
        const std::optional<unsigned long> dialog = open_dialog(client, open_photo);
        ASSERT_TRUE(dialog) << "dialog " << n << " did not open; standard error: " << read_text(folder / "stderr.txt");
        // Closed once it is drawn and waits, as a person closes it: a click
        // in the moment it maps may come before GTK has laid it out.
        ASSERT_TRUE(orrelin.wait_until_idle(100ms)) << "dialog " << n << " never came to rest";
        switch (GetParam().way) {
        case Close::ESCAPE:
            client.focus(*dialog);  // as a window manager focuses a window it maps
            client.key("Escape");
            break;
        case Close::CANCEL_BUTTON: {
            // Cancel is the first of the two buttons at the dialog's lower
            // right, where GTK's default theme draws it.
            const auto [width, height] = client.size(*dialog);
            const auto [cancel_x, cancel_y] = client.on_screen(*dialog, width - 139, height - 24);
            client.click(cancel_x, cancel_y);
            break;
        }
        case Close::CLOSE_REQUEST: client.request_close(*dialog); break;
        }
        if (!client.gone_within(*dialog, 500ms)) {
            stayed.push_back(n);
            // One that goes later is counted and the loop goes on; one that
            // stays does not go by itself.
            if (!client.gone_within(*dialog, 10s)) {
                const fs::path failure = testing_support::bin_dir().parent_path() / "dialog-failure.png";
                x.run("import -window root '" + failure.string() + "'");
                FAIL() << "dialog " << n << " stayed on the screen for 10 s; see dialog-failure.png in the build folder";
            }
        }
        // The frame that ran the dialog ends before the next click.
        ASSERT_TRUE(orrelin.wait_until_idle(50ms)) << "the program never came to rest";
    }
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::cout << DIALOGS << " dialogs opened and closed in " << took.count() << " s\n";
    EXPECT_EQ(stayed, std::vector<int>{}) << "dialogs still shown half a second after " << GetParam().name;

    client.request_close(*window);
    EXPECT_EQ(orrelin.wait(), 0) << read_text(folder / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedDialogTest,
                         ::testing::Values(ClosingWay{"Escape", Close::ESCAPE},
                                           ClosingWay{"CancelButton", Close::CANCEL_BUTTON},
                                           ClosingWay{"CloseRequest", Close::CLOSE_REQUEST}),
                         [](const auto& test) { return std::string(test.param.name); });

// A private session bus for one test, as a desktop has one, whose services
// (dconf's among them, which it starts when asked for) see the test's home
// as theirs.
class SessionBus {
public:
    SessionBus(const XServer& x, const fs::path& home, const fs::path& runtime) {
        const std::string started = x.run(
            "env -i HOME='" + home.string() + "' XDG_RUNTIME_DIR='" + runtime.string() +
            "' PATH=/usr/bin:/bin dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(started);
        std::getline(lines, address_);
        lines >> pid_;
        if (address_.empty() || pid_ <= 0) throw std::runtime_error("no session bus: " + started);
    }
    ~SessionBus() { kill(pid_, SIGTERM); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

// Every file under a folder, with its bytes.
std::map<fs::path, std::vector<std::uint8_t>> files_with_bytes(const fs::path& folder) {
    std::map<fs::path, std::vector<std::uint8_t>> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path()] = testing_support::read_bytes(entry.path());
    }
    return files;
}

// GTK's file chooser saves its window's size and its sidebar in the
// desktop's settings, which dconf keeps in ~/.config/dconf/user: a trace of
// the dialogs' use. On a desktop as users have it (dconf installed, a
// session bus, GSETTINGS_BACKEND not set) two dialogs, each opened and
// closed, leave nothing new or changed under ~/.config.
TEST_F(FileDialogsTest, TheDialogsLeaveNoSettingsBehind) {
    if (testing_support::run_command("test -e /usr/libexec/dconf-service && command -v dbus-daemon >/dev/null") != 0) {
        GTEST_SKIP() << "dconf or dbus-daemon is not installed; scripts/setup installs them";
    }
    const fs::path home = folder / "home";
    const fs::path config = home / ".config";
    fs::create_directories(config / "other");
    testing_support::write_text(config / "other/settings.ini", "[Settings]\n");
    const auto before = files_with_bytes(config);
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

    XServer x;
    XClient client(x.display());
    std::optional<Program> orrelin;
    {
        const SessionBus bus(x, home, runtime);
        std::map<std::string, std::string> env = environment(x);
        env.erase("GSETTINGS_BACKEND");
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env["XDG_RUNTIME_DIR"] = runtime.string();
        orrelin.emplace(program(), env, folder / "stderr.txt", folder.path());
        const std::optional<unsigned long> window = client.next_mapped(MAIN_WINDOW, 30s);
        ASSERT_TRUE(window) << "no window appeared; standard error: " << read_text(folder / "stderr.txt");
        const auto [button_x, button_y] = place_of("📷 Open Photo");
        for (int n = 0; n < 2; ++n) {
            const std::optional<unsigned long> dialog = open_dialog(client, client.on_screen(*window, button_x, button_y));
            ASSERT_TRUE(dialog) << "no dialog opened";
            ASSERT_TRUE(orrelin->wait_until_idle(100ms));
            client.request_close(*dialog);
            ASSERT_TRUE(client.gone_within(*dialog, 10s)) << "the dialog stayed";
            ASSERT_TRUE(orrelin->wait_until_idle());
        }
        // dconf writes what it was given within a moment, from its own
        // process: given time, as the bus and the program still run.
        std::this_thread::sleep_for(1s);
        client.request_close(*window);
        EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
        std::this_thread::sleep_for(1s);
    }
    const auto after = files_with_bytes(config);
    std::string changed;
    for (const auto& [path, bytes] : after) {
        const auto was = before.find(path);
        if (was == before.end() || was->second != bytes) changed += path.lexically_relative(home).string() + " ";
    }
    EXPECT_EQ(changed, "") << "written under ~/.config; standard error: " << read_text(folder / "stderr.txt");
    EXPECT_EQ(after.size(), before.size());
}

}  // namespace
}  // namespace window_test
