/*
 * Runs an XDND drop from a separate Xlib connection. drop_uris makes a 1×1 window that owns
 * XdndSelection, sends XdndEnter and XdndPosition, and waits for XdndStatus. It sends XdndDrop and
 * waits for XdndFinished only when the target accepted; otherwise it sends XdndLeave. During both
 * waits, answer_request serves every SelectionRequest, so the target may fetch the CRLF-joined
 * list at either step. wait_for first drains queued events, then polls the connection's socket
 * until the answer time runs out.
 */
#include "window/xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace window_test {
namespace {

// Goes in the top byte of XdndEnter's second field.
constexpr long XDND_VERSION = 5;
// Bounds each of the two waits on its own, so a whole drop can take up to 20 s.
constexpr auto ANSWER_TIME = std::chrono::seconds(10);

// Holds one display connection and closes it in the destructor, so drop_uris closes it on every
// return and on a throw after opening.
class Connection {
public:
    explicit Connection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot open display " + name);
    }
    ~Connection() { XCloseDisplay(display_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    // False for only_if_exists creates a missing atom, so a name never gives None.
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

private:
    Display* display_;
};

// XDND message fields are longs, while window ids and atoms are unsigned long.
long as_long(unsigned long value) { return static_cast<long>(value); }

// With format 32, data.l holds the five longs. An empty event mask sends the event to the client
// that created `target`. XFlush pushes it out, since no reply is awaited here.
void send_message(Display* display, Window target, Atom type, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Hands every event that arrives to `take` until it says it was the one
// awaited; gives false when none was within the answer time.
bool wait_for(Display* display, const std::function<bool(const XEvent&)>& take) {
    // The deadline is fixed once, so events that `take` passes over do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIME;
    for (;;) {
        // Events already read into Xlib's queue do not make the socket readable, so the queue is
        // drained before polling.
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (take(event)) return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The result is not checked: a timeout or an interrupted poll just loops back to recheck
        // the queue and the deadline.
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

bool is_message(const XEvent& event, Atom type) {
    return event.type == ClientMessage && event.xclient.message_type == type;
}

long xdnd_aware_version(Display* display, Window window, Atom xdnd_aware) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Asks for one 32-bit item of type ATOM without deleting the property. The version is 0 when
    // the property is missing, of another type or format, or empty.
    if (XGetWindowProperty(display, window, xdnd_aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32 && count == 1) {
        // Xlib gives 32-bit items as longs.
        version = as_long(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return version;
}

}  // namespace

DropAnswer drop_uris(const std::string& display_name, const std::string& window, int x, int y,
                     const std::vector<std::string>& uris) {
    const Connection connection(display_name);
    Display* display = connection.display();
    const Window target = std::stoul(window);
    const Window root = DefaultRootWindow(display);
    // Never mapped: it only owns XdndSelection and gives the id that the target answers to.
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = connection.atom("XdndSelection");
    const Atom uri_list = connection.atom("text/uri-list");
    const Atom copy = connection.atom("XdndActionCopy");
    const Atom enter = connection.atom("XdndEnter");
    const Atom position = connection.atom("XdndPosition");
    const Atom status = connection.atom("XdndStatus");
    const Atom leave = connection.atom("XdndLeave");
    const Atom drop = connection.atom("XdndDrop");
    const Atom finished = connection.atom("XdndFinished");
    std::string list;
    // text/uri-list lines end in CRLF: two URIs a and b give "a\r\nb\r\n".
    for (const std::string& uri : uris) list += uri + "\r\n";

    DropAnswer answer;
    answer.aware_version = xdnd_aware_version(display, target, connection.atom("XdndAware"));
    // Must precede XdndEnter, since a target may ask for the data as soon as it gets that message.
    XSetSelectionOwner(display, selection, source, CurrentTime);
    int root_x = 0;
    int root_y = 0;
    Window child = None;
    // XdndPosition carries root coordinates: (10, 20) in a window whose origin is at (100, 50)
    // gives (110, 70).
    XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);

    // The list goes to whoever asks for it, at any step: Wine's X11 driver
    // asks on XdndEnter, before it answers XdndPosition; GLFW on XdndDrop.
    const auto answer_request = [&](const XEvent& event) {
        // Returns true only for a selection request it has answered, so the callers' lambdas skip
        // it and keep waiting.
        if (event.type != SelectionRequest) return false;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.time = request.time;
        // Any other selection or target is refused with property None, so the requestor is not
        // left waiting.
        notify.xselection.property = None;  // refused
        if (request.selection == selection && request.target == uri_list) {
            // When the requestor gives no property, the target's atom serves as the property name,
            // as older ICCCM clients expect.
            const Atom property = request.property != None ? request.property : request.target;
            XChangeProperty(display, request.requestor, property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            notify.xselection.property = property;
            answer.asked_for_list = true;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &notify);
        XFlush(display);
        return true;
    };

    // Three types or fewer go in the message itself.
    send_message(display, target, enter, {as_long(source), XDND_VERSION << 24, as_long(uri_list), None, None});
    send_message(display, target, position,
                 {as_long(source), 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime, as_long(copy)});
    const bool answered = wait_for(display, [&](const XEvent& event) {
        if (answer_request(event) || !is_message(event, status)) return false;
        // Bit 0 of the status's second field is the accept flag; the fifth names the accepted
        // action.
        answer.accepted = (event.xclient.data.l[1] & 1) != 0;
        if (event.xclient.data.l[4] != None) {
            char* name = XGetAtomName(display, static_cast<Atom>(event.xclient.data.l[4]));
            answer.action = name;
            XFree(name);
        }
        return true;
    });
    // On timeout or refusal, XdndLeave lets the target drop its drag state. The answer keeps
    // whatever the status gave.
    if (!answered || !answer.accepted) {
        send_message(display, target, leave, {as_long(source), 0, 0, 0, 0});
        XDestroyWindow(display, source);
        return answer;
    }

    send_message(display, target, drop, {as_long(source), 0, CurrentTime, 0, 0});
    // The result is ignored: after a timeout, answer.finished simply stays false.
    wait_for(display, [&](const XEvent& event) {
        if (answer_request(event) || !is_message(event, finished)) return false;
        answer.finished = true;
        // Bit 0 of the second field tells success; the third names the action performed.
        answer.succeeded = (event.xclient.data.l[1] & 1) != 0;
        if (event.xclient.data.l[2] != None) {
            char* name = XGetAtomName(display, static_cast<Atom>(event.xclient.data.l[2]));
            answer.finished_action = name;
            XFree(name);
        }
        return true;
    });
    XDestroyWindow(display, source);
    return answer;
}

std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += c;
        } else {
            // Four chars hold "%XX" and the terminator.
            std::array<char, 4> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "%%%02X", byte);
            uri += escaped.data();
        }
    }
    return uri;
}

}  // namespace window_test
