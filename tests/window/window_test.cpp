// The shipped program in a real window on a private X server: title and
// size, the desktop's scale, the screenshot, the ways it ends, files dropped
// from outside, a whole hide and reveal through the real GTK dialogs, driven
// with xdotool, and the save dialog's choice of the hardened vault.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/main_screen.h"
#include "screen/harness.h"
#include "support/memory_scan.h"
#include "support/test_support.h"
#include "vault/app_adapters.h"
#include "vault/frame_reader.h"
#include "vault/hardened_vault.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/slot_reader.h"
#include "window/x_session.h"
#include "window/xdnd_source.h"

using namespace orrelin;

namespace window_test {
namespace {

namespace fs = std::filesystem;
using screen_test::Screen;
using screen_test::Text;

constexpr const char* MAIN_WINDOW = "^Orrelin 1\\.4\\.3$";
// A GTK dialog with no title of ours is named after the program.
constexpr const char* DIALOG = "^Orrelin$";

const fs::path& program() {
    static const fs::path binary = testing_support::bin_dir() / "Orrelin";
    return binary;
}

// Empty when the file cannot be read. Through the stream's buffer: a string
// built from istreambuf_iterators makes GCC 12 warn of a null dereference
// inside libstdc++ (-Wnull-dereference) that cannot happen.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

// Where a screen item is, from the same layout drawn headlessly with the same
// state at the window's size.
screen_test::Rect rect_of(const std::string& label, const std::function<void(VaultApp&)>& state = {}) {
    Screen screen;
    if (state) state(screen.app);
    screen.frame();
    screen.frame();
    const screen_test::Item* item = screen.item(label);
    if (item == nullptr) throw std::runtime_error("no item " + label);
    return item->rect;
}

ImVec2 place_of(const std::string& label, const std::function<void(VaultApp&)>& state = {}) {
    return rect_of(label, state).centre();
}

// How the status line looks for a state, drawn headlessly.
Text status_line_of(const std::function<void(VaultApp&)>& state) {
    Screen screen;
    state(screen.app);
    screen.frame();
    return screen.status_line();
}

using Ink = bool (*)(const std::uint8_t* rgb);
bool red_ink(const std::uint8_t* p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; }
bool green_ink(const std::uint8_t* p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; }
bool yellow_ink(const std::uint8_t* p) { return p[0] > p[2] + 60 && p[1] > p[2] + 60; }
// The body text's grey: brighter than the panel, and not the outlines' grey
// RGB(60, 60, 60), which small glyphs do not always outshine.
bool grey_ink(const std::uint8_t* p) {
    const bool outline = p[0] == 60 && p[1] == 60 && p[2] == 60;
    return p[0] > 45 && !outline && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
}

// Reads a line of text back from the screenshot: in the line's band, every
// pixel of the ink colour lies on one of the text's glyphs and every glyph
// carries ink. Gives the failures found, none when the text is there.
std::string misreadings(const Picture& picture, const Text& text, Ink ink) {
    std::ostringstream problems;
    const auto on_glyph = [&](int x, int y) {
        const float px = static_cast<float>(x);
        const float py = static_cast<float>(y);
        for (const screen_test::Rect& g : text.glyphs) {
            if (px >= g.min.x - 1 && px <= g.max.x && py >= g.min.y - 1 && py <= g.max.y) return true;
        }
        return false;
    };
    const int top = static_cast<int>(text.rect.min.y) - 2;
    const int bottom = static_cast<int>(text.rect.max.y) + 2;
    int stray = 0;
    for (int y = std::max(0, top); y < std::min(picture.height, bottom); ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (ink(picture.at(x, y)) && !on_glyph(x, y)) ++stray;
        }
    }
    if (stray > 0) problems << stray << " ink pixels off the glyphs of \"" << text.text << "\"; ";
    for (const screen_test::Rect& g : text.glyphs) {
        bool inked = false;
        for (int y = static_cast<int>(g.min.y); y <= static_cast<int>(g.max.y) && !inked; ++y) {
            for (int x = static_cast<int>(g.min.x); x <= static_cast<int>(g.max.x) && !inked; ++x) {
                inked = x >= 0 && y >= 0 && x < picture.width && y < picture.height && ink(picture.at(x, y));
            }
        }
        if (!inked) problems << "a glyph of \"" << text.text << "\" at x " << g.min.x << " has no ink; ";
    }
    return problems.str();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto tool = missing_tool()) GTEST_SKIP() << *tool << " is not installed; scripts/setup installs it";
        ASSERT_TRUE(fs::exists(program())) << program();
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
    }

    // The program's whole environment: nothing of the test's own but the
    // sanitizers' settings.
    std::map<std::string, std::string> environment(const std::optional<std::string>& display) const {
        std::map<std::string, std::string> env = {
            {"HOME", (folder / "home").string()},
            {"PATH", "/usr/bin:/bin"},
            // A runtime folder of its own, as a session gives (GLFW 3.4 and
            // GTK look for a Wayland compositor there, and without one say so).
            {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
            // Where the keyboard focus goes in the dialogs (focus_report.c),
            // written outside the folder the dialogs list.
            {"GTK_MODULES", (testing_support::bin_dir() / "focus_report.so").string()},
            {"ORRELIN_FOCUS_REPORT", (reports / "focus.txt").string()},
            {"GSETTINGS_BACKEND", "memory"},  // GTK keeps its settings in memory, away from any desktop
            {"NO_AT_BRIDGE", "1"},            // and looks for no accessibility bus
        };
        if (display) env["DISPLAY"] = *display;
        for (const auto& [name, value] : held_opengl()) env[name] = value;
        for (const auto& [name, value] : desktop) env[name] = value;
#ifdef ORRELIN_SANITIZED
        // Mesa's software driver leaves blocks it allocated while drawing
        // when the process ends, and it is unloaded by the time
        // LeakSanitizer looks, so the report cannot even name it, let alone
        // be suppressed by library. Leak checks of the screen code are the
        // headless tests'; here AddressSanitizer still checks every access.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
        return env;
    }

    // Starts the program in the test's folder, where a save dialog that is
    // given no folder saves.
    std::unique_ptr<Program> start(const XServer& x) {
        auto started =
            std::make_unique<Program>(program(), environment(x.display()), folder / "stderr.txt", folder.path());
        window = x.wait_for_window(MAIN_WINDOW).value_or("");
        EXPECT_FALSE(window.empty()) << "no window appeared; standard error: " << read_text(folder / "stderr.txt");
        return started;
    }

    void click(const XServer& x, ImVec2 at) const {
        x.run("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(at.x)) + " " +
              std::to_string(static_cast<int>(at.y)) + " click 1");
    }

    // Picks the hide side's photo and secret through the real open dialogs.
    void choose_photo_and_secret(const XServer& x, const fs::path& photo, const fs::path& secret);

    // Waits for a state of the window's screenshot; gives whether it came.
    bool screenshot_until(const XServer& x, const std::function<bool(const Picture&)>& wanted) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (wanted(screenshot(x, window, folder / "shot.png"))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Mesa's override that holds OpenGL at `gl_version`; none when it is not held.
    std::map<std::string, std::string> held_opengl() const {
        if (gl_version == nullptr) return {};
        return {{"MESA_GL_VERSION_OVERRIDE", gl_version}, {"MESA_GLSL_VERSION_OVERRIDE", "120"}};
    }

    // Checks which of the shell's two paths the program takes here: the
    // OpenGL 3.3 core context when the version is not held, otherwise no
    // core context and a legacy one of exactly the held version.
    void expect_context_offered(const XServer& x) const {
        std::string command = "ASAN_OPTIONS=detect_leaks=0";
        for (const auto& [name, value] : held_opengl()) command += " " + name + "=" + value;
        const std::string offered = x.run(command + " '" + (testing_support::bin_dir() / "gl_probe").string() + "'");
        const std::string expected =
            gl_version == nullptr ? "core 3.3: yes; " : "core 3.3: no; legacy: " + std::string(gl_version) + " ";
        EXPECT_EQ(offered.rfind(expected, 0), 0u) << offered;
    }

    testing_support::TempDir folder;
    testing_support::TempDir reports;  // what the program's GTK module reports
    std::string window;
    const char* gl_version = nullptr;  // OpenGL held at this version, or not held
    // The desktop's settings in the program's environment (GDK_SCALE).
    std::map<std::string, std::string> desktop;
};

// OpenGL as the system gives it (4.5 on Mesa's software renderer), or held
// below 3.3 as older drivers, virtual machines, remote desktops and
// Windows' own software renderer (1.1) hold it.
struct OpenGL {
    const char* name;
    const char* version;  // nullptr: not held
};

class OpenGLTest : public WindowTest, public ::testing::WithParamInterface<OpenGL> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        gl_version = GetParam().version;
    }
};

std::string opengl_name(const ::testing::TestParamInfo<OpenGL>& info) {
    return info.param.name;
}

// Pixels at which two screenshots differ by more than antialiasing makes
// them: by more than an eighth of the full scale in a channel.
long pixels_apart(const Picture& a, const Picture& b) {
    long apart = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        bool differs = false;
        for (std::size_t c = i; c < i + 3; ++c) differs = differs || std::abs(a.rgb[c] - b.rgb[c]) > 32;
        apart += differs;
    }
    return apart;
}

TEST_F(WindowTest, TitleAndInnerSizeAndResizable) {
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(x.run("xdotool getwindowname " + window), "Orrelin 1.4.3\n");
    const std::string info = x.run("xwininfo -id " + window);
    EXPECT_NE(info.find("Width: 420\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 520\n"), std::string::npos) << info;
    const std::string hints = x.run("xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << "resizable: " << hints;
    EXPECT_EQ(hints.find("user specified location"), std::string::npos) << "no position set: " << hints;
}

TEST_F(WindowTest, ScreenshotOfTheFirstFrame) {
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    const fs::path shots = testing_support::bin_dir().parent_path() / "screenshots";
    fs::create_directories(shots);
    const Text prompt = status_line_of([](VaultApp&) {});
    Screen layout;
    layout.frame();
    const Text encrypt = *layout.text("🔒 ENCRYPT");
    const Text decrypt = *layout.text("🔓 DECRYPT");

    Picture picture;
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
        picture = shot;
        return misreadings(shot, prompt, yellow_ink).empty();
    })) << misreadings(picture, prompt, yellow_ink);
    fs::copy_file(folder / "shot.png", shots / "orrelin-linux.png", fs::copy_options::overwrite_existing);
    // The read-back tells texts apart: the status itself is not shown.
    const Text ready = status_line_of([](VaultApp& app) { app.key_text = "k"; });
    EXPECT_NE(misreadings(picture, ready, red_ink), "");

    ASSERT_EQ(picture.width, 420);
    ASSERT_EQ(picture.height, 520);
    // The emoji are drawn: the lock glyphs carry their side's ink.
    EXPECT_EQ(misreadings(picture, encrypt, red_ink), "");
    EXPECT_EQ(misreadings(picture, decrypt, green_ink), "");
    // Dark: most of the window is the panel fill.
    long fill = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x0 = 0; x0 < picture.width; ++x0) {
            const std::uint8_t* p = picture.at(x0, y);
            fill += p[0] == 27 && p[1] == 27 && p[2] == 27;
        }
    }
    EXPECT_GT(fill, picture.width * picture.height * 3 / 4);
}

// The window follows the scale the desktop gives GTK, at which the file
// dialogs are drawn: the whole number GDK_SCALE times the text resolution,
// Xft.dpi over 96, times GDK_DPI_SCALE. (GTK 3.24 measured on this desktop:
// a label under GDK_SCALE=2 and Xft.dpi 192 is four times as wide as under
// neither, and GDK_DPI_SCALE=0.5 halves that.) Its size, its smallest size
// and the layout it draws are all at that scale.
struct DesktopScale {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* resources;  // the X resources; nullptr: none
    int scale;
};

class DesktopScaleTest : public WindowTest, public ::testing::WithParamInterface<DesktopScale> {};

TEST_P(DesktopScaleTest, TheWindowIsSizedAndDrawnAtTheScaleOfTheDialogs) {
    const DesktopScale& c = GetParam();
    const int s = c.scale;
    const float scale = static_cast<float>(s);
    XServer x(true, "1800x2200");  // room for the window at 4 times
    if (c.resources != nullptr) x.set_resources(c.resources);
    desktop = c.environment;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    const std::string info = x.run("xwininfo -id " + window);
    EXPECT_NE(info.find("Width: " + std::to_string(420 * s) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(520 * s) + "\n"), std::string::npos) << info;
    const std::string hints = x.run("xprop -id " + window + " WM_NORMAL_HINTS");
    const std::string minimum =
        "minimum size: " + std::to_string(static_cast<int>(std::ceil(MIN_SCREEN_WIDTH * scale))) + " by " +
        std::to_string(static_cast<int>(std::ceil(MIN_SCREEN_HEIGHT * scale))) + "\n";
    EXPECT_NE(hints.find(minimum), std::string::npos) << hints;

    Screen layout(ImVec2(420 * scale, 520 * scale), scale);
    layout.frame();
    const Text prompt = layout.status_line();
    Picture picture;
    EXPECT_TRUE(screenshot_until(x,
                                 [&](const Picture& shot) {
                                     picture = shot;
                                     return misreadings(shot, prompt, yellow_ink).empty();
                                 }))
        << "the key prompt is not where the layout at " << s
        << " times puts it: " << misreadings(picture, prompt, yellow_ink);
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopScaleTest,
                         ::testing::Values(DesktopScale{"Unscaled", {}, nullptr, 1},
                                           DesktopScale{"GdkScale2", {{"GDK_SCALE", "2"}}, nullptr, 2},
                                           DesktopScale{"XftDpi192", {}, "Xft.dpi:\t192\n", 2},
                                           DesktopScale{
                                               "GdkScale2AndXftDpi192", {{"GDK_SCALE", "2"}}, "Xft.dpi:\t192\n", 4},
                                           DesktopScale{"GdkScale2AndHalvedXftDpi192",
                                                        {{"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "0.5"}},
                                                        "Xft.dpi:\t192\n",
                                                        2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WindowTest, ClosingTheWindowExitsWithStatusZero) {
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
    EXPECT_EQ(testing_support::files_in(folder / "home"), std::vector<fs::path>{}) << "nothing saved";
}

TEST_F(WindowTest, QuitExitsWithStatusZero) {
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type 'some key'");
    click(x, place_of("QUIT"));
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

struct StartFailure {
    const char* name;
    bool display;
    bool glx;
};

class StartFailureTest : public WindowTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, WritesErrorToStandardErrorAndExitsOne) {
    std::optional<XServer> x;
    if (GetParam().display) x.emplace(GetParam().glx);
    Program orrelin(program(), environment(x ? std::optional(x->display()) : std::nullopt), folder / "stderr.txt");
    EXPECT_EQ(orrelin.wait(), 1);
    const std::string error = read_text(folder / "stderr.txt");
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Error: \n").size()) << "with the reason";
    EXPECT_EQ(error.back(), '\n');
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
}

INSTANTIATE_TEST_SUITE_P(Causes, StartFailureTest,
                         ::testing::Values(StartFailure{"NoDisplay", false, false},
                                           StartFailure{"NoOpenGL", true, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// Picks a file in the GTK dialog that a click opened: its location field
// takes the whole path. A dialog still starting up may miss the keys, and
// the first Return may only take the field's completion, so the keys are
// sent again until the dialog has gone. With no path, the save dialog's
// proposed name is taken as it stands.
void pick_in_dialog(const XServer& x, const std::optional<fs::path>& path, bool save) {
    const std::optional<std::string> dialog = x.wait_for_window(DIALOG);
    ASSERT_TRUE(dialog) << "no dialog appeared";
    const auto gone_within = [&](int steps) {
        for (int step = 0; step < steps && x.has_window(DIALOG); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !x.has_window(DIALOG);
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.release_held_keys();
        x.run("xdotool windowfocus --sync " + *dialog);
        if (path) {
            // The save dialog's name field has focus and holds the proposed
            // name; the open dialog shows its location field on ctrl+l.
            if (!save) x.run("xdotool key ctrl+l");
            x.run("xdotool key ctrl+a");
            x.run("xdotool type --delay 10 '" + path->string() + "'");
        }
        x.run("xdotool key Return");
        if (gone_within(30)) return;
        x.run("xdotool key Return");
        if (gone_within(30)) return;
    }
    x.run("import -window root '" + (testing_support::bin_dir().parent_path() / "dialog-failure.png").string() + "'");
    FAIL() << "the dialog did not take " << path.value_or("the proposed name")
           << "; see dialog-failure.png in the build folder. Keys held: " << x.held_keys()
           << "; the keyboard focus: " << x.run("xdotool getwindowfocus")
           << "the dialogs: " << x.run("xdotool search --onlyvisible --name " + std::string("'") + DIALOG + "'")
           << "the windows: " << x.run("xwininfo -root -tree");
}

void WindowTest::choose_photo_and_secret(const XServer& x, const fs::path& photo, const fs::path& secret) {
    click(x, place_of("📷 Open Photo"));
    pick_in_dialog(x, photo, false);
    click(x, place_of("📄 Open Secret", [&](VaultApp& app) { app.image_path = photo; }));
    pick_in_dialog(x, secret, false);
}

std::string file_names_in(const std::string& text, const std::vector<fs::path>& files) {
    std::string named;
    for (const fs::path& file : files) {
        if (text.find(file.filename().string()) != std::string::npos) named += file.filename().string() + " ";
    }
    return named;
}

// The desktop's list of recently used files as other programs left it: three
// entries, each with the program that opened it.
constexpr const char* RECENT_FILES_OF_OTHERS = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///srv/minutes/board-meeting.odt" added="2024-03-04T08:15:02.113542Z" modified="2024-03-04T08:15:02.113561Z" visited="2024-03-04T08:15:02.113543Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="Word Processor" exec="&apos;word-processor %u&apos;" modified="2024-03-04T08:15:02.113553Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///srv/photos/lake%20at%20dawn.jpg" added="2024-03-05T17:40:11.902214Z" modified="2024-03-05T17:40:11.902230Z" visited="2024-03-05T17:40:11.902215Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="image/jpeg"/>
        <bookmark:applications>
          <bookmark:application name="Image Viewer" exec="&apos;image-viewer %u&apos;" modified="2024-03-05T17:40:11.902224Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///srv/music/nocturne.flac" added="2024-03-06T21:02:45.007318Z" modified="2024-03-06T21:02:45.007335Z" visited="2024-03-06T21:02:45.007319Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="audio/flac"/>
        <bookmark:applications>
          <bookmark:application name="Music Player" exec="&apos;music-player %u&apos;" modified="2024-03-06T21:02:45.007329Z" count="2"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

// Waits for a dialog and closes it with Escape; gives whether it went. A
// dialog still starting up may miss the key, so it is sent again until the
// dialog has gone.
testing::AssertionResult escape_dialog(const XServer& x) {
    const std::optional<std::string> dialog = x.wait_for_window(DIALOG);
    if (!dialog) return testing::AssertionFailure() << "no dialog appeared";
    for (int attempt = 0; attempt < 5 && x.has_window(DIALOG); ++attempt) {
        x.release_held_keys();
        x.run("xdotool windowfocus --sync " + *dialog + " key Escape");
        for (int step = 0; step < 20 && x.has_window(DIALOG); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!x.has_window(DIALOG)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the dialog stayed; keys held: " << x.held_keys()
                                       << "; the keyboard focus: " << x.run("xdotool getwindowfocus")
                                       << "the dialog: " << *dialog;
}

// A whole hide and reveal as people do it: a JPEG photo, the vault saved
// under the name the save dialog proposes (the photo's name as .png, beside
// the photo, never the photo itself), with a cancelled dialog and a reveal
// that fails on the way. A tool for hiding files must not list them in every
// later dialog of every program, nor wipe what other programs listed there:
// afterwards the desktop's list of recently used files is byte for byte as
// it was, and nothing is added beside it.
TEST_P(OpenGLTest, HideThenRevealThroughTheRealDialogs) {
    const fs::path photo = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + photo.string() + "'"), 0);
    const auto photo_bytes = testing_support::read_bytes(photo);
    const fs::path secret = folder / "secret notes.txt";
    testing_support::write_bytes(secret, testing_support::random_bytes(700, 3));
    const fs::path vault = folder / "holiday.png";
    const fs::path revealed = folder / "revealed.bin";
    const std::string key = "correct horse";
    const fs::path data_folder = folder / "home/.local/share";
    fs::create_directories(data_folder);
    const fs::path recent = data_folder / "recently-used.xbel";
    testing_support::write_text(recent, RECENT_FILES_OF_OTHERS);

    XServer x;
    expect_context_offered(x);
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type '" + key + "'");

    click(x, place_of("📷 Open Photo"));
    ASSERT_TRUE(escape_dialog(x)) << "Escape closes the dialog";
    choose_photo_and_secret(x, photo, secret);
    const auto chosen = [&](VaultApp& app) {
        app.key_text = key;
        app.image_path = photo;
        app.secret_path = secret;
    };
    click(x, place_of("💾 RUN ENCRYPTION", chosen));
    pick_in_dialog(x, std::nullopt, true);

    const Text encrypted = status_line_of([&](VaultApp& app) {
        chosen(app);
        app.status = "ENCRYPTION COMPLETE";
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, encrypted, red_ink).empty(); }))
        << "the status line does not read ENCRYPTION COMPLETE";
    ASSERT_TRUE(fs::exists(vault)) << "the proposed name";
    EXPECT_EQ(testing_support::read_bytes(photo), photo_bytes) << "the photo is left alone";

    click(x, place_of("🔓 DECRYPT", chosen));
    const auto revealing = [&](VaultApp& app) {
        chosen(app);
        app.mode = Mode::DECRYPT;
    };
    // The secret itself taken for the vault: the reveal fails before it asks
    // where to save.
    click(x, place_of("📂 Open Vault", revealing));
    pick_in_dialog(x, secret, false);
    const auto wrong_vault = [&](VaultApp& app) {
        revealing(app);
        app.image_path = secret;
    };
    click(x, place_of("🔓 RUN DECRYPTION", wrong_vault));
    const Text failed = status_line_of([&](VaultApp& app) {
        wrong_vault(app);
        const Result<> ran = run_decryption(app);
        ASSERT_FALSE(ran.ok());
        app.status = "ERROR: " + ran.error().message;
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, failed, green_ink).empty(); }))
        << "the status line does not read " << failed.text;

    click(x, place_of("📂 Open Vault", wrong_vault));
    pick_in_dialog(x, vault, false);
    click(x, place_of("🔓 RUN DECRYPTION", [&](VaultApp& app) {
        revealing(app);
        app.image_path = vault;
    }));
    pick_in_dialog(x, revealed, true);

    const Text decrypted = status_line_of([&](VaultApp& app) {
        revealing(app);
        app.image_path = vault;
        app.status = "DECRYPTION COMPLETE";
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, decrypted, green_ink).empty(); }))
        << "the status line does not read DECRYPTION COMPLETE";
    EXPECT_EQ(testing_support::read_bytes(revealed), testing_support::read_bytes(secret));

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
    EXPECT_EQ(read_text(recent), RECENT_FILES_OF_OTHERS) << "the list of recently used files changed";
    EXPECT_EQ(file_names_in(read_text(recent), {photo, secret, vault, revealed}), "") << "named in " << recent;
    EXPECT_EQ(testing_support::files_in(data_folder), std::vector<fs::path>{recent})
        << "nothing else in " << data_folder;
}

// Clicks `at` until a dialog opens. A click made before the frame that ran
// the last dialog has ended is dropped as made on a held window, and one
// made while the dialog is already opening is dropped the same way, so
// clicking again never opens a second dialog.
void open_dialog_with_click(const XServer& x, const std::string& window, ImVec2 at) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.run("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(at.x)) + " " +
              std::to_string(static_cast<int>(at.y)) + " click 1");
        for (int step = 0; step < 30; ++step) {
            if (x.has_window(DIALOG)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    FAIL() << "no dialog opened";
}

// The smallest rectangle holding every pixel at which two screenshots of the
// same size differ, as its width and height; 0 by 0 when they agree.
std::pair<int, int> extent_apart(const Picture& a, const Picture& b) {
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? std::pair(0, 0) : std::pair(right - left + 1, bottom - top + 1);
}

// A screenshot of the dialog once two in a row agree, so that what the last
// keys did is drawn; nothing when it goes on changing for 10 s.
std::optional<Picture> settled_dialog(const XServer& x, const std::string& dialog, const fs::path& png) {
    Picture last = screenshot(x, dialog, png);
    for (int step = 0; step < 50; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Picture now = screenshot(x, dialog, png);
        if (now.width == last.width && now.height == last.height && now.rgb == last.rgb) return now;
        last = std::move(now);
    }
    return std::nullopt;
}

// The control the keyboard focus is on in the program's GTK dialogs, as the
// focus report (focus_report.c) last named it: "GtkCheckButton Hardened
// vault", "GtkFileChooserEntry", "none"; empty before any.
std::string focused_control(const fs::path& report) {
    std::string text = read_text(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// Presses `key` (Tab, shift+Tab) until the focus is on `control`, each time
// waiting for the report of where it went; gives whether it came there
// within 16 presses.
bool focus_on(const XServer& x, const fs::path& report, const std::string& key, const std::string& control) {
    for (int press = 0; press < 16; ++press) {
        if (focused_control(report) == control) return true;
        const std::size_t reported = read_text(report).size();
        x.run("xdotool key " + key);
        for (int step = 0; step < 20 && read_text(report).size() == reported; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return focused_control(report) == control;
}

// Toggles the save dialog's check box from the keyboard and gives the focus
// back to the name field. GTK's versions order the dialog's controls apart
// (3.24.38 has the box three back from the name field, past the Save and
// Cancel buttons; 3.24.49 two back, past the file list), so the focus is
// moved back one control at a time until the focus report names the box,
// and space toggles it. The dialog must then show a change no larger than a
// check box's mark: anything else means the keys went elsewhere. The
// screenshots go to `shots`, outside the folder the dialog lists, whose list
// would change.
void toggle_check_box(const XServer& x, const fs::path& shots, const fs::path& focus_report) {
    const std::optional<std::string> dialog = x.wait_for_window(DIALOG);
    ASSERT_TRUE(dialog) << "no dialog appeared";
    const fs::path png = shots / "dialog.png";
    const fs::path failure = testing_support::bin_dir().parent_path() / "dialog-failure.png";
    x.release_held_keys();
    x.run("xdotool windowfocus --sync " + *dialog);
    ASSERT_TRUE(focus_on(x, focus_report, "shift+Tab", "GtkCheckButton Hardened vault"))
        << "the focus never came to the check box; it went to:\n" << read_text(focus_report);
    const std::optional<Picture> focused = settled_dialog(x, *dialog, png);
    ASSERT_TRUE(focused) << "the dialog did not settle with the focus on its check box";
    x.run("xdotool key space");
    std::pair<int, int> apart{0, 0};
    for (int step = 0; step < 50 && apart == std::pair(0, 0); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Picture now = screenshot(x, *dialog, png);
        if (now.width == focused->width && now.height == focused->height) apart = extent_apart(*focused, now);
    }
    if (apart == std::pair(0, 0) || apart.first > 24 || apart.second > 24) {
        fs::copy_file(png, failure, fs::copy_options::overwrite_existing);
        FAIL() << "space changed " << apart.first << " by " << apart.second
               << " pixels of the dialog, not its check box alone; see dialog-failure.png in the build folder";
    }
    ASSERT_TRUE(focus_on(x, focus_report, "Tab", "GtkFileChooserEntry"))
        << "the focus never came back to the name field; it went to:\n" << read_text(focus_report);
}

// Waits for a file the program writes; gives whether it came within 30 s.
// The program writes a file whole under a name of its own and then renames
// it, so a file that is there is complete.
bool file_arrives(const fs::path& path) {
    for (int step = 0; step < 300 && !fs::exists(path); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fs::exists(path);
}

// Whether the vault at `path` is hardened: the standard reading finds no
// vault in it, and the hardened reading opens it under the key to the
// secret's name and content.
testing::AssertionResult is_hardened_vault(const fs::path& path, const std::string& key, const fs::path& secret) {
    if (read_vault_frame(path).ok()) return testing::AssertionFailure() << "the standard reading opens it";
    Result<PictureFile> file = PictureFile::open(path);
    if (!file.ok()) return testing::AssertionFailure() << file.error().message;
    Result<SlotBits> slots = read_slot_bits(file.value());
    if (!slots.ok()) return testing::AssertionFailure() << slots.error().message;
    Result<SecureBytes> opened = read_hardened_vault(slots.value(), key, STANDARD_KEY_COST);
    if (!opened.ok()) return testing::AssertionFailure() << "the hardened reading: " << opened.error().message;
    Result<PayloadView> payload = read_payload(opened.value());
    if (!payload.ok()) return testing::AssertionFailure() << payload.error().message;
    const std::string name(payload.value().name.begin(), payload.value().name.end());
    const std::vector<std::uint8_t> content(payload.value().content.begin(), payload.value().content.end());
    if (name != secret.filename().string() || content != testing_support::read_bytes(secret)) {
        return testing::AssertionFailure() << "it holds another file, \"" << name << "\"";
    }
    return testing::AssertionSuccess();
}

// The hide's save dialog carries the "Hardened vault" box. Left as the
// first dialog opens it, unticked, the vault is the standard vault, byte for
// byte what the engine makes of the same photo, secret and key. Ticked, the
// vault is hardened. The next dialog opens with the box as it was left, and
// saves a hardened vault again.
TEST_F(WindowTest, TheSaveDialogsCheckBoxMakesAHardenedVault) {
    const fs::path photo = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + photo.string() + "'"), 0);
    const fs::path secret = folder / "secret notes.txt";
    testing_support::write_bytes(secret, testing_support::random_bytes(700, 3));
    const std::string key = "correct horse";
    const testing_support::TempDir elsewhere;
    const fs::path reference = elsewhere / "reference.png";
    ASSERT_TRUE(hide_file(photo, secret, key, reference).ok());

    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type '" + key + "'");
    choose_photo_and_secret(x, photo, secret);
    const ImVec2 run = place_of("💾 RUN ENCRYPTION", [&](VaultApp& app) {
        app.key_text = key;
        app.image_path = photo;
        app.secret_path = secret;
    });

    const fs::path standard = folder / "standard.png";
    ASSERT_NO_FATAL_FAILURE(open_dialog_with_click(x, window, run));
    pick_in_dialog(x, standard, true);
    ASSERT_TRUE(file_arrives(standard));
    EXPECT_EQ(testing_support::read_bytes(standard), testing_support::read_bytes(reference));

    const fs::path hardened = folder / "hardened.png";
    ASSERT_NO_FATAL_FAILURE(open_dialog_with_click(x, window, run));
    ASSERT_NO_FATAL_FAILURE(toggle_check_box(x, elsewhere.path(), reports / "focus.txt"));
    pick_in_dialog(x, hardened, true);
    ASSERT_TRUE(file_arrives(hardened));
    EXPECT_TRUE(is_hardened_vault(hardened, key, secret));

    const fs::path again = folder / "again.png";
    ASSERT_NO_FATAL_FAILURE(open_dialog_with_click(x, window, run));
    pick_in_dialog(x, again, true);
    ASSERT_TRUE(file_arrives(again));
    EXPECT_TRUE(is_hardened_vault(again, key, secret)) << "the box as it was left";

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

// Where the desktop has no list of recently used files yet, the dialogs
// start none: a file picked, then a dialog kept open while a list changed
// by the first would be saved (GTK saves a quarter of a second after a
// change, from the loop the next dialog runs), then cancelled.
TEST_F(WindowTest, NoListOfRecentlyUsedFilesIsStarted) {
    const fs::path photo = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + photo.string() + "'"), 0);
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("📷 Open Photo"));
    pick_in_dialog(x, photo, false);
    click(x, place_of("📄 Open Secret", [&](VaultApp& app) { app.image_path = photo; }));
    ASSERT_TRUE(x.wait_for_window(DIALOG)) << "no dialog appeared";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(escape_dialog(x)) << "Escape closes the dialog";

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
    EXPECT_FALSE(fs::exists(folder / "home/.local/share/recently-used.xbel"));
}

// A path label as the layout draws it for a state.
Text path_label_of(const std::function<void(VaultApp&)>& state, const fs::path& path) {
    Screen screen;
    state(screen.app);
    screen.frame();
    screen.frame();
    const Text* label = screen.text(path.string());
    if (label == nullptr) throw std::runtime_error("no path label " + path.string());
    return *label;
}

// Files dragged from a file manager and dropped onto the window fill the
// row they fall on, or the picture's row when they fall elsewhere; of
// several the first file counts, and a web link among them names no file.
// The window tells the file manager that it takes the files as a copy, asks
// for them and finishes the drop.
TEST_F(WindowTest, DroppedFilesFillTheRowTheyFallOn) {
    const fs::path secret = folder / "secret notes.txt";
    const fs::path photo = folder / "lake at dawn.jpg";
    const fs::path vault = folder / "vault.png";
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    const auto drop = [&](ImVec2 at, const std::vector<std::string>& uris) {
        const DropAnswer answer = drop_uris(x.display(), window, static_cast<int>(at.x), static_cast<int>(at.y), uris);
        EXPECT_EQ(answer.aware_version, 5);
        EXPECT_TRUE(answer.accepted);
        EXPECT_EQ(answer.action, "XdndActionCopy");
        EXPECT_TRUE(answer.asked_for_list);
        EXPECT_TRUE(answer.finished);
        EXPECT_TRUE(answer.succeeded);
        EXPECT_EQ(answer.finished_action, "XdndActionCopy");
    };
    const auto shows = [&](const std::function<void(VaultApp&)>& state, const fs::path& path) {
        const Text label = path_label_of(state, path);
        return screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, label, grey_ink).empty(); });
    };

    Screen first;
    first.frame();
    drop(first.text("<- Enter document to hide")->rect.centre(), {file_uri(secret)});
    const auto secret_chosen = [&](VaultApp& app) { app.secret_path = secret; };
    EXPECT_TRUE(shows(secret_chosen, secret)) << "the secret row shows the dropped file";

    drop(first.text("Orrelin 1.4.3")->rect.centre(),
         {"https://example.com/lake%20at%20dawn.jpg", file_uri(photo), file_uri(vault)});
    const auto both_chosen = [&](VaultApp& app) {
        secret_chosen(app);
        app.image_path = photo;
    };
    EXPECT_TRUE(shows(both_chosen, photo)) << "the photo row shows the first file";
    EXPECT_TRUE(shows(both_chosen, secret)) << "under the photo, the secret row still shows its file";

    click(x, place_of("🔓 DECRYPT", both_chosen));
    const auto revealing = [&](VaultApp& app) {
        both_chosen(app);
        app.mode = Mode::DECRYPT;
    };
    drop(place_of("📂 Open Vault", revealing), {file_uri(vault)});
    EXPECT_TRUE(shows(
        [&](VaultApp& app) {
            revealing(app);
            app.image_path = vault;
        },
        vault))
        << "the vault row shows the dropped vault";

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

// The window tells the drag's source truly whether it took the drop: it did
// when a file of this machine was among the URIs, whatever their number, and
// it did not when none was, for a link of the web or a file: URI with a host
// and no path (which GLFW 3.3 read past its end).
struct DropAnswerCase {
    const char* name;
    // "PHOTO" stands for the photo's URI, "LOCALHOST_PHOTO" for it with the host "localhost".
    std::vector<std::string> uris;
    bool taken;
};

class DropAnswerTest : public WindowTest, public ::testing::WithParamInterface<DropAnswerCase> {};

TEST_P(DropAnswerTest, TheSourceIsToldWhetherTheDropWasTaken) {
    const DropAnswerCase& c = GetParam();
    const fs::path photo = folder / "lake at dawn.jpg";
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    std::vector<std::string> uris;
    for (const std::string& uri : c.uris) {
        if (uri == "PHOTO") {
            uris.push_back(file_uri(photo));
        } else if (uri == "LOCALHOST_PHOTO") {
            uris.push_back("file://localhost" + file_uri(photo).substr(std::string("file://").size()));
        } else {
            uris.push_back(uri);
        }
    }
    const ImVec2 at = place_of("📷 Open Photo");
    const DropAnswer answer = drop_uris(x.display(), window, static_cast<int>(at.x), static_cast<int>(at.y), uris);
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(answer.asked_for_list);
    ASSERT_TRUE(answer.finished);
    EXPECT_EQ(answer.succeeded, c.taken);
    EXPECT_EQ(answer.finished_action, c.taken ? "XdndActionCopy" : "");
    if (c.taken) {
        const Text label = path_label_of([&](VaultApp& app) { app.image_path = photo; }, photo);
        EXPECT_TRUE(
            screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, label, grey_ink).empty(); }))
            << "the photo row shows the first file";
    }
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DropAnswerTest,
    // Two lists one byte apart in length: GLFW answered one of them as refused.
    ::testing::Values(DropAnswerCase{"TwoFiles", {"PHOTO", "file:///tmp/a"}, true},
                      DropAnswerCase{"TwoFilesOneByteLonger", {"PHOTO", "file:///tmp/ab"}, true},
                      DropAnswerCase{"FileOfThisMachineNamedByHost", {"LOCALHOST_PHOTO"}, true},
                      DropAnswerCase{"HostWithoutPath", {"file://hostname-without-slash"}, false},
                      DropAnswerCase{"WebLink", {"https://example.com/lake.jpg"}, false},
                      DropAnswerCase{"FileOfAnotherMachine", {"file://elsewhere.example/etc/passwd"}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// At twice the scale, the window's first size (840 by 1040 pixels) does not
// fit a screen 1000 pixels high: it is made to fit, and keeps its smallest
// size.
TEST_F(WindowTest, TheFirstSizeFitsTheScreen) {
    XServer x(true, "1280x1000");
    desktop = {{"GDK_SCALE", "2"}};
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    const std::string info = x.run("xwininfo -id " + window);
    EXPECT_NE(info.find("Width: 840\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 1000\n"), std::string::npos) << info;
    const std::string hints = x.run("xprop -id " + window + " WM_NORMAL_HINTS");
    const std::string minimum = "minimum size: " + std::to_string(static_cast<int>(std::ceil(MIN_SCREEN_WIDTH * 2))) +
                                " by " + std::to_string(static_cast<int>(std::ceil(MIN_SCREEN_HEIGHT * 2))) + "\n";
    EXPECT_NE(hints.find(minimum), std::string::npos) << hints;
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Contexts, OpenGLTest,
                         ::testing::Values(OpenGL{"Core33", nullptr}, OpenGL{"Legacy21", "2.1"},
                                           OpenGL{"Legacy14", "1.4"}),
                         opengl_name);

// Held below 3.3, OpenGL still gives a window: the shell falls back to a
// legacy context and draws the same first frame as on the 3.3 path, up to
// antialiasing.
class LegacyOpenGLTest : public OpenGLTest {};

TEST_P(LegacyOpenGLTest, DrawsTheFirstFrameOfTheCorePath) {
    const Text prompt = status_line_of([](VaultApp&) {});
    XServer x;
    const auto first_frame = [&](Picture& picture) {
        expect_context_offered(x);
        auto orrelin = start(x);
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
            picture = shot;
            return misreadings(shot, prompt, yellow_ink).empty();
        })) << misreadings(picture, prompt, yellow_ink);
        x.request_close(window);
        EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
    };
    Picture legacy;
    first_frame(legacy);
    const char* held = gl_version;
    gl_version = nullptr;
    Picture core;
    first_frame(core);
    gl_version = held;

    ASSERT_EQ(legacy.width, core.width);
    ASSERT_EQ(legacy.height, core.height);
    EXPECT_LE(pixels_apart(legacy, core), legacy.width * legacy.height / 1000);
}

INSTANTIATE_TEST_SUITE_P(Contexts, LegacyOpenGLTest,
                         ::testing::Values(OpenGL{"Legacy21", "2.1"}, OpenGL{"Legacy14", "1.4"},
                                           OpenGL{"Legacy11", "1.1"}),
                         opengl_name);

// The dialogs belong to the main window (transient for it), and clicks made
// on the main window while a dialog held it do not fire once it has closed.
TEST_F(WindowTest, DialogsBelongToTheWindowAndClicksOnTheHeldWindowAreDropped) {
    const fs::path photo = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + photo.string() + "'"), 0);
    const fs::path secret = folder / "notes.txt";
    testing_support::write_text(secret, "notes");
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type k");
    // The run shows its save dialog only for inputs that pass the checks
    // made before it.
    choose_photo_and_secret(x, photo, secret);
    // At the screen's right edge, where the run button's right end is clear
    // of the dialog, which opens at the screen's corner.
    x.run("xdotool windowmove --sync " + window + " 860 400");
    const screen_test::Rect button = rect_of("💾 RUN ENCRYPTION", [&](VaultApp& app) {
        app.key_text = "k";
        app.image_path = photo;
        app.secret_path = secret;
    });
    const ImVec2 run(button.max.x - 10, button.centre().y);
    click(x, run);
    const std::optional<std::string> dialog = x.wait_for_window(DIALOG);
    ASSERT_TRUE(dialog) << "no dialog appeared";
    const std::string transient = x.run("xprop -id " + *dialog + " WM_TRANSIENT_FOR");
    const std::size_t hex = transient.find("0x");
    ASSERT_NE(hex, std::string::npos) << transient;
    EXPECT_EQ(std::stoul(transient.substr(hex), nullptr, 16), std::stoul(window)) << transient;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(x, run);
    click(x, run);
    ASSERT_TRUE(escape_dialog(x)) << "Escape closes the dialog";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(x.has_window(DIALOG)) << "a click made while the dialog was open opened another";

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

// Red pixels in the band under the status line, where a run's progress bar lies.
long bar_ink(const Picture& shot, const Text& status) {
    long ink = 0;
    const int top = static_cast<int>(status.rect.max.y) + 3;
    for (int y = top; y < std::min(shot.height, top + 12); ++y)
        for (int x = 0; x < shot.width; ++x) ink += red_ink(shot.at(x, y));
    return ink;
}

// A hide of a 24-megapixel photo takes seconds. Meanwhile the window draws
// frames: the status line names the step, over a bar that grows. Closing
// the window during a second hide stops it, the program ends with status 0,
// and the second vault is not written, nor any temporary file beside it.
TEST_F(WindowTest, ARunDrawsItsProgressAndClosingTheWindowStopsIt) {
    const fs::path photo = folder / "big.png";
    ASSERT_EQ(testing_support::run_command("convert -size 6000x4000 xc:gray +noise Random '" + photo.string() + "'"),
              0);
    const fs::path secret = folder / "notes.txt";
    testing_support::write_text(secret, "notes");
    const fs::path vault = folder / "first.png";
    const fs::path stopped = folder / "second.png";
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type k");
    choose_photo_and_secret(x, photo, secret);
    const auto chosen = [&](VaultApp& app) {
        app.key_text = "k";
        app.image_path = photo;
        app.secret_path = secret;
    };
    const auto step_of = [&](RunStep step) {
        return status_line_of([&](VaultApp& app) {
            chosen(app);
            app.running = RunState{step, 0.5};
        });
    };
    const Text writing = step_of(RunStep::WRITING_VAULT);
    click(x, place_of("💾 RUN ENCRYPTION", chosen));
    pick_in_dialog(x, vault, true);

    long first_ink = -1;
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
        if (!misreadings(shot, writing, red_ink).empty()) return false;
        first_ink = bar_ink(shot, writing);
        return true;
    })) << "the status line never read \"Writing vault\"";
    EXPECT_FALSE(fs::exists(vault)) << "the vault is written after its step shows";
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
        return misreadings(shot, writing, red_ink).empty() && bar_ink(shot, writing) > first_ink;
    })) << "the bar did not grow while the vault was written: no frames came";
    const Text complete = status_line_of([&](VaultApp& app) {
        chosen(app);
        app.status = "ENCRYPTION COMPLETE";
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, complete, red_ink).empty(); }))
        << "the status line does not read ENCRYPTION COMPLETE";
    EXPECT_TRUE(fs::exists(vault));

    // Every name in the folder, hidden ones too (a temporary file's).
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename() != "shot.png") found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> before = names();
    ASSERT_TRUE(orrelin->wait_until_idle()) << "the program never came to rest";
    open_dialog_with_click(x, window, place_of("💾 RUN ENCRYPTION", chosen));
    pick_in_dialog(x, stopped, true);
    const Text reading = step_of(RunStep::READING_PHOTO);
    const Text hiding = step_of(RunStep::HIDING_FILE);
    const Text saving = step_of(RunStep::SAVING_VAULT);
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
        return misreadings(shot, reading, red_ink).empty() || misreadings(shot, hiding, red_ink).empty() ||
               misreadings(shot, writing, red_ink).empty() || misreadings(shot, saving, red_ink).empty();
    })) << "the second run showed no step";
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
    EXPECT_FALSE(fs::exists(stopped)) << "the stopped run wrote its vault";
    EXPECT_EQ(names(), before) << "a file was left beside the vault";
}

// A dialog closed from the keyboard leaves the pointer where the click that
// opened it left it; the next click there, without a move, opens the dialog
// again.
struct KeyboardClose {
    const char* name;
    bool pick;  // a photo picked with Return; otherwise Escape cancels
};

class KeyboardCloseTest : public WindowTest, public ::testing::WithParamInterface<KeyboardClose> {};

TEST_P(KeyboardCloseTest, TheFirstClickAfterTheDialogCounts) {
    const fs::path photo = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + photo.string() + "'"), 0);
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("📷 Open Photo"));
    if (GetParam().pick) {
        pick_in_dialog(x, photo, false);
    } else {
        ASSERT_TRUE(escape_dialog(x)) << "Escape closes the dialog";
    }
    // A click on the window before the frame that ran the dialog has ended
    // would be dropped as made on a held window.
    ASSERT_TRUE(orrelin->wait_until_idle()) << "the program never came to rest";
    x.run("xdotool click 1");  // where the pointer still is, on the button
    ASSERT_TRUE(escape_dialog(x)) << "the click after the dialog opened none";

    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardCloseTest,
                         ::testing::Values(KeyboardClose{"Escape", false}, KeyboardClose{"Return", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A drag over the window during a run moves the pointer without a motion
// event: files dropped then are refused, yet the pointer stays where the
// drag left it, so the first click after the run, made without a move, falls
// there (on Open Photo) and not where the pointer was before (on RUN
// ENCRYPTION, which would open the save dialog again).
TEST_F(WindowTest, AClickAfterARunFallsWhereADragDuringItLeftThePointer) {
    const fs::path photo = folder / "big.png";
    ASSERT_EQ(testing_support::run_command("convert -size 6000x4000 xc:gray +noise Random '" + photo.string() + "'"),
              0);
    const fs::path other = folder / "holiday.jpg";
    ASSERT_EQ(testing_support::run_command("convert -size 64x64 plasma: '" + other.string() + "'"), 0);
    const fs::path secret = folder / "notes.txt";
    testing_support::write_text(secret, "notes");
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    click(x, place_of("##key_text"));
    x.run("xdotool type k");
    choose_photo_and_secret(x, photo, secret);
    const auto chosen = [&](VaultApp& app) {
        app.key_text = "k";
        app.image_path = photo;
        app.secret_path = secret;
    };
    click(x, place_of("💾 RUN ENCRYPTION", chosen));
    pick_in_dialog(x, folder / "vault.png", true);
    const Text reading = status_line_of([&](VaultApp& app) {
        chosen(app);
        app.running = RunState{RunStep::READING_PHOTO, 0.5};
    });
    const Text hiding = status_line_of([&](VaultApp& app) {
        chosen(app);
        app.running = RunState{RunStep::HIDING_FILE, 0.5};
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) {
        return misreadings(shot, reading, red_ink).empty() || misreadings(shot, hiding, red_ink).empty();
    })) << "the run showed no early step";

    const ImVec2 open_photo = place_of("📷 Open Photo", chosen);
    const DropAnswer answer = drop_uris(x.display(), window, static_cast<int>(open_photo.x),
                                        static_cast<int>(open_photo.y), {file_uri(other)});
    EXPECT_FALSE(answer.accepted) << "a drop during a run is refused";
    const Text complete = status_line_of([&](VaultApp& app) {
        chosen(app);
        app.status = "ENCRYPTION COMPLETE";
    });
    ASSERT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, complete, red_ink).empty(); }))
        << "the status line does not read ENCRYPTION COMPLETE";
    ASSERT_TRUE(orrelin->wait_until_idle()) << "the program never came to rest";

    x.run("xdotool click 1");  // the X pointer itself is still on RUN ENCRYPTION
    pick_in_dialog(x, other, false);
    const Text label = path_label_of(
        [&](VaultApp& app) {
            chosen(app);
            app.image_path = other;
            app.status = "ENCRYPTION COMPLETE";
        },
        other);
    EXPECT_TRUE(screenshot_until(x, [&](const Picture& shot) { return misreadings(shot, label, grey_ink).empty(); }))
        << "the click did not open the photo's dialog";
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

// A key pasted into the field from another program (xclip owns the
// clipboard) leaves no copy of itself in the program's memory once the field
// is cleared and left: neither GLFW nor Xlib keeps the clipboard's text.
TEST_F(WindowTest, APastedKeyLeavesNoCopyOnceCleared) {
    const testing_support::MaskedSecret key = testing_support::MaskedSecret::random(24);
    XServer x;
    auto orrelin = start(x);
    ASSERT_FALSE(window.empty());
    key.use_plain([&](std::string_view plain) {
        x.run("printf '%s' '" + std::string(plain) + "' | xclip -selection clipboard -i >/dev/null 2>&1");
    });
    click(x, place_of("##key_text"));
    x.run("xdotool key ctrl+v");
    ASSERT_TRUE(orrelin->wait_until_idle()) << "the program never came to rest";
    const testing_support::Copies pasted = testing_support::copies_in_memory(key, orrelin->pid());
    ASSERT_GE(pasted.utf8, 1u) << "the key was not pasted into the field";

    x.run("xdotool key ctrl+a BackSpace");
    click(x, place_of("🔒 ENCRYPT"));
    ASSERT_TRUE(orrelin->wait_until_idle()) << "the program never came to rest";
    const testing_support::Copies left = testing_support::copies_in_memory(key, orrelin->pid());
    EXPECT_EQ(left.utf8, 0u);
    EXPECT_EQ(left.utf32, 0u);
    x.request_close(window);
    EXPECT_EQ(orrelin->wait(), 0) << read_text(folder / "stderr.txt");
}

}  // namespace
}  // namespace window_test
