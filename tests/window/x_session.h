// A private X server (Xvfb) for the real-window tests, the program started on
// it, and the tools that drive it: xdotool for pointer and keys, xwininfo for
// geometry, ImageMagick's import for screenshots.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace window_test {

// Whether Xvfb and the tools are installed (scripts/setup installs them).
std::optional<std::string> missing_tool();

class XServer {
public:
    // Starts Xvfb on a free display with one screen of `size` pixels and
    // 24-bit colour; `glx` false starts it without the GLX extension (no
    // OpenGL).
    explicit XServer(bool glx = true, const std::string& size = "1280x1024");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

    // Runs a shell command with DISPLAY set; gives its standard output.
    std::string run(const std::string& command) const;
    // The first visible window whose name matches the extended regular
    // expression, once there is one; nothing if none appears within 30 s.
    std::optional<std::string> wait_for_window(const std::string& name_regex) const;
    // Whether a visible window's name matches.
    bool has_window(const std::string& name_regex) const;
    // The keys the server holds down, by their names ("Control_L"), each
    // followed by a blank; empty when none is.
    std::string held_keys() const;
    // Lets go of every key the server holds down. A key a tool pressed and
    // never released (a tool ended midway) turns every later key into a
    // shortcut: Control held, Escape and Return no longer close a dialog.
    void release_held_keys() const;
    // Asks a window to close, as a window manager does (WM_DELETE_WINDOW).
    void request_close(const std::string& window) const;
    // Sets the X resources ("Xft.dpi:\t192\n"), as xrdb does: the root
    // window's RESOURCE_MANAGER, which clients read when they connect.
    void set_resources(const std::string& resources) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The test's own connection to the server: it sees every top-level window
// come and go (the root window's SubstructureNotify events, which need no
// polling and miss no window that shows for a moment) and gives input as a
// person does, through XTEST: the server takes it as the keyboard's and the
// pointer's own, as xdotool's keys are.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The next top-level window to be mapped with a name that matches the
    // extended regular expression, within `timeout`; nothing when none is.
    // Windows mapped before this connection watched are not seen.
    std::optional<unsigned long> next_mapped(const std::string& name_regex, std::chrono::milliseconds timeout);
    // Whether `window` is unmapped or destroyed within `timeout`: whether it
    // is gone from the screen.
    bool gone_within(unsigned long window, std::chrono::milliseconds timeout);
    // Whether `window` exists and is mapped now.
    bool shown(unsigned long window);

    // Where (x, y) of `window` lies on the screen.
    std::pair<int, int> on_screen(unsigned long window, int x, int y);
    // The window's width and height.
    std::pair<int, int> size(unsigned long window);

    void click(int x, int y);  // at (x, y) of the screen, button 1
    void focus(unsigned long window);
    void key(const std::string& key_name);  // a keysym's name: "Escape"
    // Asks a window to close, as a window manager does (WM_DELETE_WINDOW).
    void request_close(unsigned long window);

private:
    ::_XDisplay* display_;
    std::vector<unsigned long> gone_;  // windows seen unmapped or destroyed while waiting for others
};

class Program {
public:
    // Starts `binary` with exactly `environment` as its environment, in
    // `working_folder` when one is given.
    Program(const std::filesystem::path& binary, const std::map<std::string, std::string>& environment,
            const std::filesystem::path& stderr_file, const std::filesystem::path& working_folder = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the program to end; gives its exit status, or -1 when a
    // signal ended it or it was killed for not ending within 30 s.
    int wait();
    bool running();
    pid_t pid() const { return pid_; }

    // Waits, 30 s at most, until the program's main thread sleeps and has
    // used no processor time for `quiet` (300 ms unless told): it has drawn
    // what the last events called for and waits for the next. Gives whether
    // it came.
    bool wait_until_idle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An RGB picture read from a screenshot.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[static_cast<std::size_t>((y * width + x) * 3)]; }
};

// Saves a PNG of the window and reads it back.
Picture screenshot(const XServer& x, const std::string& window, const std::filesystem::path& png);

}  // namespace window_test
