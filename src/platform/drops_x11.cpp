#include "platform/drops_x11.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string_view>
#include <utility>

#include "platform/uri_list.h"

namespace orrelin::platform::x11 {
namespace {

constexpr long XDND_VERSION = 5;
// The longest list of files read, in 32-bit units as X counts a property.
constexpr long MOST_LIST_UNITS = (1L << 20) / 4;

// X errors from requests about another client's window (which may be gone,
// or never have been one) are ignored while this lives, instead of ending
// the program as Xlib's own handler does.
class IgnoredErrors {
public:
    explicit IgnoredErrors(Display* display) : display_(display) {
        XSync(display_, False);
        previous_ = XSetErrorHandler(ignore);
    }
    ~IgnoredErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

std::string host_name() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

long as_long(unsigned long value) { return static_cast<long>(value); }

}  // namespace

DropTarget::DropTarget(EventTap& tap)
    : tap_(tap),
      display_(tap.display()),
      enter_(XInternAtom(display_, "XdndEnter", False)),
      position_(XInternAtom(display_, "XdndPosition", False)),
      leave_(XInternAtom(display_, "XdndLeave", False)),
      drop_(XInternAtom(display_, "XdndDrop", False)),
      status_(XInternAtom(display_, "XdndStatus", False)),
      finished_(XInternAtom(display_, "XdndFinished", False)),
      selection_(XInternAtom(display_, "XdndSelection", False)),
      type_list_(XInternAtom(display_, "XdndTypeList", False)),
      uri_list_(XInternAtom(display_, "text/uri-list", False)),
      copy_(XInternAtom(display_, "XdndActionCopy", False)),
      host_(host_name()) {}

void DropTarget::handle(const DropHooks& hooks) {
    while (const std::optional<XEvent> event = tap_.next_drop_event()) {
        if (event->type == SelectionNotify) {
            files_arrived(event->xselection, hooks);
            continue;
        }
        const XClientMessageEvent& message = event->xclient;
        if (message.message_type == enter_) {
            enter(message);
            continue;
        }
        // Every other message names the source of the drag under way.
        if (source_ == None || static_cast<Window>(message.data.l[0]) != source_) continue;
        if (message.message_type == position_) {
            position(message, hooks);
        } else if (message.message_type == drop_) {
            drop(message, hooks);
        } else if (message.message_type == leave_) {
            source_ = None;
            awaiting_files_ = false;
        }
    }
}

void DropTarget::enter(const XClientMessageEvent& message) {
    source_ = None;
    awaiting_files_ = false;
    const long version = (message.data.l[1] >> 24) & 0xff;
    if (version > XDND_VERSION) return;  // a protocol this window does not speak
    source_ = static_cast<Window>(message.data.l[0]);
    version_ = version;
    uri_list_offered_ = offers_uri_list(message);
}

bool DropTarget::offers_uri_list(const XClientMessageEvent& message) const {
    if ((message.data.l[1] & 1) == 0) {
        for (int i = 2; i < 5; ++i)
            if (static_cast<Atom>(message.data.l[i]) == uri_list_) return true;
        return false;
    }
    const IgnoredErrors ignored(display_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool offered = false;
    if (XGetWindowProperty(display_, source_, type_list_, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && type == XA_ATOM && format == 32) {
        // Xlib gives 32-bit items as longs.
        const auto* types = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !offered; ++i) offered = types[i] == uri_list_;
    }
    if (data != nullptr) XFree(data);
    return offered;
}

void DropTarget::position(const XClientMessageEvent& message, const DropHooks& hooks) {
    const int root_x = static_cast<int>((message.data.l[2] >> 16) & 0xffff);
    const int root_y = static_cast<int>(message.data.l[2] & 0xffff);
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display_, DefaultRootWindow(display_), tap_.window(), root_x, root_y, &x, &y, &child);
    hooks.pointer(x, y);
    const bool taken = uri_list_offered_ && hooks.accepting();
    // An empty rectangle: every move is to be told.
    send_to_source(status_, taken ? 1 : 0, taken ? copy_ : None);
}

void DropTarget::drop(const XClientMessageEvent& message, const DropHooks& hooks) {
    if (!uri_list_offered_ || !hooks.accepting()) {
        send_to_source(finished_, 0, None);
        source_ = None;
        return;
    }
    const Time time = version_ >= 1 ? static_cast<Time>(message.data.l[2]) : CurrentTime;
    XDeleteProperty(display_, tap_.window(), tap_.drop_property());
    XConvertSelection(display_, selection_, uri_list_, tap_.drop_property(), tap_.window(), time);
    XFlush(display_);
    awaiting_files_ = true;
}

void DropTarget::files_arrived(const XSelectionEvent& answer, const DropHooks& hooks) {
    if (!awaiting_files_ || source_ == None) return;
    awaiting_files_ = false;
    std::vector<std::string> paths;
    if (answer.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, tap_.window(), answer.property, 0, MOST_LIST_UNITS, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8 && after == 0) {
            paths = local_paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(data), count), host_);
        }
        if (data != nullptr) XFree(data);
    }
    const bool taken = hooks.drop(std::move(paths));
    send_to_source(finished_, taken ? 1 : 0, taken ? copy_ : None);
    source_ = None;
}

// XdndStatus and XdndFinished: the window, a flag (taken or not), then
// XdndStatus's empty rectangle or XdndFinished's action, and the action.
void DropTarget::send_to_source(Atom type, long taken, Atom action) const {
    if (type == finished_ && version_ < 2) return;  // XdndFinished came with version 2
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.window = source_;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = as_long(tap_.window());
    reply.xclient.data.l[1] = taken;
    if (type == finished_) {
        reply.xclient.data.l[2] = as_long(action);
    } else if (version_ >= 2) {
        reply.xclient.data.l[4] = as_long(action);
    }
    const IgnoredErrors ignored(display_);
    XSendEvent(display_, source_, False, NoEventMask, &reply);
}

}  // namespace orrelin::platform::x11
