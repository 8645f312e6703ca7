// Starts a window program and watches it from the X server's side, so any
// program is measured the same way and none carries code for it: the time
// from the start to its first drawn frame (the first drawing the server
// reports in the program's window, through the Damage extension, that leaves
// more than one colour in it, so a window merely filled with its background
// does not count), then its memory after it has rested.
//
//   first_frame REST_SECONDS PROGRAM [ARGUMENT...]
// prints "MILLISECONDS RESIDENT_KIB ANONYMOUS_KIB" on one line. The display
// is $DISPLAY; no other program may open a window on it meanwhile.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto GIVE_UP = std::chrono::seconds(60);

int ignore_x_error(Display*, XErrorEvent*) { return 0; }  // a window may go while it is read

[[noreturn]] void die(const char* why) {
    std::fprintf(stderr, "first_frame: %s\n", why);
    std::exit(1);
}

// Whether the window shows more than one colour.
bool drawn(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool other = false;
    for (int y = 0; y < image->height && !other; ++y) {
        for (int x = 0; x < image->width && !other; ++x) other = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return other;
}

// Resident and anonymous memory in KiB, from /proc/PID/smaps_rollup.
std::pair<long, long> memory_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long resident = -1;
    long anonymous = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        long kib = 0;
        fields >> name >> kib;
        if (name == "Rss:") resident = kib;
        if (name == "Anonymous:") anonymous = kib;
    }
    return {resident, anonymous};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) die("usage: first_frame REST_SECONDS PROGRAM [ARGUMENT...]");
    const double rest = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) die("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    int damage_event = 0;
    int damage_error = 0;
    if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) die("the X server has no Damage extension");
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) die("cannot start the program");
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }

    Window window = 0;
    double milliseconds = -1.0;
    while (milliseconds < 0.0) {
        if (Clock::now() - start > GIVE_UP) {
            kill(pid, SIGKILL);
            die("no frame within a minute");
        }
        if (XPending(display) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 100);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) die("the program ended before its first frame");
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root && window == 0) {
            window = event.xmap.window;
            XDamageCreate(display, window, XDamageReportNonEmpty);
            if (drawn(display, window)) milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        } else if (event.type == damage_event + XDamageNotify && window != 0) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            XDamageSubtract(display, damage.damage, None, None);
            if (drawn(display, window)) milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    const auto [resident, anonymous] = memory_of(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    std::printf("%.1f %ld %ld\n", milliseconds, resident, anonymous);
    return 0;
}
