/*
 * Runs GUI tests against a private Xvfb display. XServer starts the server on a display number
 * that answers and runs shell tools such as xdotool, import and convert against it, each under a
 * time bound. Program spawns a binary with only the environment it is given, and keeps the exit
 * status once reaped. XClient keeps one Xlib connection that watches top-level windows map and
 * unmap, and sends input through XTest. XServer, XClient and screenshot all reach the server by
 * the display name XServer holds, so the XServer object must outlive them.
 */
#include "window/x_session.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

using namespace orrelin;

// Passed to posix_spawnp so that Xvfb inherits this process's environment.
extern char** environ;

namespace window_test {
namespace {

// Polling for windows to appear or go: 50 ms steps, 30 s at most.
constexpr int POLL_STEPS = 600;
constexpr auto POLL_STEP = std::chrono::milliseconds(50);

// The pointers point into the strings' own buffers, with a closing nullptr as argv and envp need.
// The strings must outlive the result and keep their size.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Wraps text in single quotes for sh and turns each embedded quote into '\'', which closes the
// quoting, adds an escaped quote and reopens it. For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// Gives the first tool in the list that `command -v` cannot find, or none when all of them are
// present.
std::optional<std::string> missing_tool() {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert", "xclip"}) {
        const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (testing_support::run_command(probe) != 0) return std::string(tool);
    }
    return std::nullopt;
}

namespace {

// Starts one Xvfb on display `number`; gives its process, or -1 when it did
// not come up there (the display is taken, or the server gave up).
pid_t start_xvfb(int number, bool glx, const std::string& size) {
    // With -displayfd, Xvfb writes its display number to fds[1] once it listens for clients.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = size + "x24";
    std::vector<std::string> args = {"Xvfb",       ":" + std::to_string(number),
                                     "-displayfd", std::to_string(fds[1]),
                                     "-screen",    "0",
                                     screen,       "-nolisten",
                                     "tcp",        "-noreset"};
    // GLX is switched off unless it is asked for.
    if (!glx) args.insert(args.end(), {"-extension", "GLX"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes its copy of the read end, and its output and errors go to /dev/null.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = c_strings(args);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end right away, so the read loop below ends at end of file if
    // Xvfb dies without writing anything.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("Xvfb did not start");
    }
    // Xvfb writes the display number once it accepts clients.
    std::string written;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') written += c;
    close(fds[0]);
    // A client must get through too: only then is the display ours. The
    // server does not reset when its last client leaves (-noreset), so
    // this check, and each tool the tests run, cannot close it under the
    // program that connects next.
    Display* client = written.empty() ? nullptr : XOpenDisplay((":" + written).c_str());
    if (client != nullptr) {
        XCloseDisplay(client);
        return pid;
    }
    // The server came up but no client got in, so it is stopped and reaped here. The caller then
    // moves on to the next number.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

// Tests run side by side, each starting and stopping servers: a display
// number that one test's server has just given up is not taken again at once
// by another's. Each process starts from a number of its own and moves on
// from a display that is taken or does not answer.
XServer::XServer(bool glx, const std::string& size) {
    // For example, pid 1234 gives 1234 % 400 = 34, so first is 100 + 34 * 8 = 372 and displays
    // :372 through :435 are tried. The starting numbers range from 100 to 3292.
    const int first = 100 + static_cast<int>(getpid() % 400) * 8;
    for (int number = first; number < first + 64; ++number) {
        // start_xvfb throws when a pipe or the spawn fails, and that ends the search at once.
        pid_ = start_xvfb(number, glx, size);
        if (pid_ > 0) {
            display_ = ":" + std::to_string(number);
            return;
        }
    }
    throw std::runtime_error("no display of Xvfb could be reached");
}

// Reaps the server after SIGTERM so that no zombie is left behind.
XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Every command is bounded: `xdotool windowfocus --sync` waits for a focus
// change that never comes when the window went meanwhile, and one stuck tool
// would hold the whole suite until ctest's limit.
std::string XServer::run(const std::string& command) const {
    // timeout sends TERM after 30 s and KILL 5 s later. Only stdout is returned, because stderr is
    // discarded. The command runs with DISPLAY set to this server.
    const std::string full = "DISPLAY=" + display_ + " timeout -k 5 30 sh -c " + shell_quote(command) + " 2>/dev/null";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    // The command's exit status is not looked at; callers judge by its output alone.
    pclose(pipe);
    return output;
}

// True when xdotool prints at least one id of a visible window whose name matches the regex.
bool XServer::has_window(const std::string& name_regex) const {
    return !run("xdotool search --onlyvisible --name " + shell_quote(name_regex)).empty();
}

// Polls for up to 30 s and gives the first window id that xdotool prints, as a decimal string.
std::optional<std::string> XServer::wait_for_window(const std::string& name_regex) const {
    for (int step = 0; step < POLL_STEPS; ++step) {
        std::istringstream found(run("xdotool search --onlyvisible --name " + shell_quote(name_regex)));
        std::string window;
        if (found >> window) return window;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return std::nullopt;
}

// Opens a connection of its own for this one message.
void XServer::request_close(const std::string& window) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open display " + display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Expects a decimal id such as wait_for_window gives; std::stoul throws on anything that is
    // not a number.
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW asks the program to close its window.
    // Because the event mask is empty, X delivers it to the client that created the window.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// Gives the names of the keys that are down now, each followed by a space. XQueryKeymap returns 32
// bytes holding one bit per keycode: keycode k is bit k%8 of byte k/8, so keycode 50 is bit 2 of
// byte 6.
std::string XServer::held_keys() const {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open display " + display_);
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    std::string held;
    // X never uses keycodes below 8.
    for (int code = 8; code < 256; ++code) {
        if ((static_cast<unsigned char>(keys[static_cast<std::size_t>(code / 8)]) & (1u << (code % 8))) == 0) continue;
        // This takes the keysym for group 0 at level 0, the unshifted one. A key that has no
        // keysym or no name is written as keycodeN.
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr;
        held += (name != nullptr ? std::string(name) : "keycode" + std::to_string(code)) + " ";
    }
    XCloseDisplay(display);
    return held;
}

void XServer::release_held_keys() const {
    const std::string held = held_keys();
    // The names are passed to xdotool keyup exactly as held_keys wrote them.
    if (!held.empty()) run("xdotool keyup " + held);
}

void XServer::set_resources(const std::string& resources) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open display " + display_);
    // Replaces RESOURCE_MANAGER on the root window. Xlib reads this property when a client opens
    // the display.
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XCloseDisplay(display);  // which flushes the change
}

Program::Program(const std::filesystem::path& binary, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& stderr_file, const std::filesystem::path& working_folder) {
    // The child gets only these variables and inherits nothing, so DISPLAY must be among them.
    std::vector<std::string> env;
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<std::string> args = {binary.string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The file actions run in order, so a relative stderr_file is opened before the chdir below,
    // relative to this process's folder; the file is truncated each time.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(env);
    // posix_spawn does no PATH lookup, so binary must be a path. On failure it returns an error
    // number rather than setting errno.
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + binary.string() + ": " + std::strerror(spawned));
}

// status_ is set only once the child has been reaped, so an unreaped child is killed and reaped
// here.
Program::~Program() {
    if (!status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// A program that has not ended within 30 s is killed and gives -1: a window
// that ignores its close request fails the test instead of holding it.
int Program::wait() {
    // Waits for 300 steps of 100 ms, which is 30 s. running() reaps the child and stores its
    // status as soon as it ends.
    for (int step = 0; step < 300 && running(); ++step) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
    }
    return *status_;
}

namespace {

// The main thread's state letter and processor time in ticks, from
// /proc/PID/stat; none when it cannot be read.
std::optional<std::pair<char, unsigned long long>> thread_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name in parentheses may hold spaces: the fields start after its last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // close + 2 skips the ") " so that the first field read is the state, which is field 3.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    std::string skip;
    fields >> state;
    // This skips fields 4 through 13, so the next two fields read are utime (14) and stime (15).
    for (int field = 4; field <= 13; ++field) fields >> skip;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return std::pair{state, user + system};
}

}  // namespace

// True once the process has been in state 'S' with an unchanged tick count for a full `quiet`.
// False when it exits or 30 s pass. For example, quiet 500 ms gives a step of 50 ms and needs 10
// calm samples in a row; quiet 2 s gives a 100 ms step. The first sample never counts, because
// last is still empty.
bool Program::wait_until_idle(std::chrono::milliseconds quiet) {
    // Steps of a tenth of the quiet time, 100 ms at most.
    const auto step = std::min(std::chrono::milliseconds(100), std::max(quiet / 10, std::chrono::milliseconds(1)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<unsigned long long> last;
    std::chrono::milliseconds still{0};
    while (std::chrono::steady_clock::now() < deadline && running()) {
        const auto now = thread_state(pid_);
        if (now && now->first == 'S' && last == now->second) {
            still += step;
            if (still >= quiet) return true;
        } else {
            still = std::chrono::milliseconds(0);
        }
        // An unreadable sample clears last, so the following sample cannot count as still either.
        last = now ? std::optional(now->second) : std::nullopt;
        std::this_thread::sleep_for(step);
    }
    return false;
}

// With WNOHANG, waitpid returns 0 while the child still runs. Otherwise the exit code is kept, or
// -1 when a signal ended it, and later calls answer from status_ alone.
bool Program::running() {
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

namespace {

// A window that goes between two requests about it is no error of the
// test's: the requests give nothing, and the X error is ignored.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Waits for the connection's next event until `deadline`; gives whether one came.
bool next_event(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
    // XPending flushes and reads what the socket holds. When no whole event has arrived, poll
    // waits on the socket for the time left plus 1 ms, so rounding down cannot wake it just short
    // of the deadline. The loop then checks again.
    for (;;) {
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()) + 1);
    }
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    // The handler is process-wide in Xlib and covers every connection, including those XServer
    // opens.
    XSetErrorHandler(ignore_x_error);
    // SubstructureNotify on the root window reports the map, unmap and destroy events of top-level
    // windows.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // XSync makes the selection take effect before the constructor returns, so windows mapped
    // afterwards are seen.
    XSync(display_, False);
}

XClient::~XClient() { XCloseDisplay(display_); }

// Consumes events until a window whose WM_NAME matches the POSIX extended regex is mapped without
// override-redirect. Unmaps and destroys seen on the way go into gone_, because those events
// cannot be read a second time.
std::optional<unsigned long> XClient::next_mapped(const std::string& name_regex, std::chrono::milliseconds timeout) {
    const std::regex name(name_regex, std::regex::extended);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    XEvent event{};
    while (next_event(display_, event, deadline)) {
        if (event.type == UnmapNotify || event.type == DestroyNotify) {
            gone_.push_back(event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window);
        }
        if (event.type != MapNotify || event.xmap.override_redirect == True) continue;
        char* title = nullptr;
        if (XFetchName(display_, event.xmap.window, &title) == 0 || title == nullptr) continue;
        // regex_search matches anywhere in the title, not only the whole of it.
        const bool matches = std::regex_search(title, name);
        XFree(title);
        if (matches) {
            // A window mapped again is no longer gone, so any earlier record of it is dropped.
            std::erase(gone_, event.xmap.window);
            return event.xmap.window;
        }
    }
    return std::nullopt;
}

bool XClient::gone_within(unsigned long window, std::chrono::milliseconds timeout) {
    // next_mapped may already have consumed this window's unmap or destroy, so its record is
    // checked first. Other events read while waiting are dropped.
    if (std::find(gone_.begin(), gone_.end(), window) != gone_.end()) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    XEvent event{};
    while (next_event(display_, event, deadline)) {
        if ((event.type == UnmapNotify && event.xunmap.window == window) ||
            (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
            gone_.push_back(window);
            return true;
        }
    }
    return false;
}

bool XClient::shown(unsigned long window) {
    XWindowAttributes attributes{};
    // IsViewable needs the window and all its ancestors to be mapped. For a window that no longer
    // exists, the call fails and the answer is false.
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::pair<int, int> XClient::on_screen(unsigned long window, int x, int y) {
    int screen_x = 0;
    int screen_y = 0;
    Window child = None;
    // Turns a point relative to the window's inside into root coordinates. For example, (10, 5) in
    // a window whose inside starts at (200, 100) gives (210, 105).
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &screen_x, &screen_y, &child);
    return {screen_x, screen_y};
}

std::pair<int, int> XClient::size(unsigned long window) {
    XWindowAttributes attributes{};
    // Gives {0, 0} when the window no longer exists.
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {0, 0};
    return {attributes.width, attributes.height};
}

void XClient::click(int x, int y) {
    // Screen -1 means the current screen. The coordinates are root coordinates, such as on_screen
    // gives, and button 1 is pressed and released there.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

void XClient::focus(unsigned long window) {
    // With RevertToPointerRoot, focus goes back to PointerRoot if the window disappears.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XFlush(display_);
}

void XClient::key(const std::string& key_name) {
    // key_name is a keysym name such as Return. An unknown name, or a keysym that is not on the
    // keyboard map, gives keycode 0 and throws. No modifier is pressed along with the key.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key_name.c_str()));
    if (code == 0) throw std::runtime_error("no key " + key_name);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

// Sends the same close message as XServer::request_close, but over this connection and with a
// numeric id.
void XClient::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

// import saves the window as a PNG, and convert reads it back as binary PPM: a "P6 width height
// 255" header, one whitespace byte, then three bytes per pixel, so a 4x3 image has 36 bytes.
Picture screenshot(const XServer& x, const std::string& window, const std::filesystem::path& png) {
    x.run("import -window " + window + " " + shell_quote(png.string()));
    const std::string ppm = x.run("convert " + shell_quote(png.string()) + " -depth 8 ppm:-");
    std::istringstream in(ppm);
    std::string magic;
    int max_value = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> max_value;
    // Skips the single whitespace byte after the header; a second one would belong to the pixels.
    in.get();
    if (magic != "P6" || max_value != 255 || picture.width <= 0) throw std::runtime_error("no screenshot of " + window);
    picture.rgb.resize(static_cast<std::size_t>(picture.width * picture.height * 3));
    // resize fills with zeros, so a short read leaves the remaining pixels black.
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return picture;
}

}  // namespace window_test
