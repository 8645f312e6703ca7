#include "platform/x11_event_tap.h"

#include <algorithm>
#include <iterator>

// The header of Xlib's extension interface, for XESetWireToEvent; after the
// standard headers, as it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace orrelin::platform::x11 {
namespace {

using Converter = Bool (*)(Display*, XEvent*, xEvent*);

EventTap* active = nullptr;
Converter xlib_client_message = nullptr;
Converter xlib_selection_notify = nullptr;
Converter xlib_selection_request = nullptr;

// An event the shell has taken, left in the queue as a message of no type.
void neutralise(XEvent& event, Window window) {
    const unsigned long serial = event.xany.serial;
    Display* display = event.xany.display;
    event = XEvent{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = serial;
    event.xclient.send_event = True;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = None;
    event.xclient.format = 32;
}

Bool convert(Converter xlib, Display* display, XEvent* event, xEvent* wire) {
    if (xlib(display, event, wire) == False) return False;
    if (active != nullptr && display == active->display() && active->takes(*event)) {
        active->keep(*event);
        if (event->type != SelectionNotify) neutralise(*event, active->window());
    }
    return True;
}

Bool client_message(Display* display, XEvent* event, xEvent* wire) {
    return convert(xlib_client_message, display, event, wire);
}
Bool selection_notify(Display* display, XEvent* event, xEvent* wire) {
    return convert(xlib_selection_notify, display, event, wire);
}
Bool selection_request(Display* display, XEvent* event, xEvent* wire) {
    return convert(xlib_selection_request, display, event, wire);
}

}  // namespace

EventTap::EventTap(Display* display, Window window)
    : display_(display),
      window_(window),
      xdnd_messages_{XInternAtom(display, "XdndEnter", False), XInternAtom(display, "XdndPosition", False),
                     XInternAtom(display, "XdndLeave", False), XInternAtom(display, "XdndDrop", False)},
      drop_selection_(XInternAtom(display, "XdndSelection", False)),
      paste_selection_(XInternAtom(display, "CLIPBOARD", False)),
      drop_property_(XInternAtom(display, "ORRELIN_DROP", False)),
      paste_property_(XInternAtom(display, "ORRELIN_PASTE", False)) {
    // Each call takes the lock of the connection itself.
    xlib_client_message = XESetWireToEvent(display, ClientMessage, client_message);
    xlib_selection_notify = XESetWireToEvent(display, SelectionNotify, selection_notify);
    xlib_selection_request = XESetWireToEvent(display, SelectionRequest, selection_request);
    active = this;
}

EventTap::~EventTap() {
    XESetWireToEvent(display_, ClientMessage, xlib_client_message);
    XESetWireToEvent(display_, SelectionNotify, xlib_selection_notify);
    XESetWireToEvent(display_, SelectionRequest, xlib_selection_request);
    active = nullptr;
}

bool EventTap::takes(const XEvent& event) const {
    switch (event.type) {
        case ClientMessage:
            return event.xclient.window == window_ && event.xclient.format == 32 &&
                   std::find(std::begin(xdnd_messages_), std::end(xdnd_messages_), event.xclient.message_type) !=
                       std::end(xdnd_messages_);
        case SelectionNotify:
            // A refusal names no property; its selection tells which request it answers.
            return event.xselection.requestor == window_ &&
                   (event.xselection.property == drop_property_ || event.xselection.property == paste_property_ ||
                    (event.xselection.property == None && (event.xselection.selection == drop_selection_ ||
                                                           event.xselection.selection == paste_selection_)));
        case SelectionRequest:
            return event.xselectionrequest.requestor == window_ && event.xselectionrequest.property == paste_property_;
        default:
            return false;
    }
}

void EventTap::keep(const XEvent& event) {
    const bool paste = event.type == SelectionRequest ||
                       (event.type == SelectionNotify && event.xselection.selection == paste_selection_);
    if (paste) {
        paste_answer_ = event;
    } else {
        drop_events_.push_back(event);
    }
}

std::optional<XEvent> EventTap::next_drop_event() {
    if (drop_events_.empty()) return std::nullopt;
    const XEvent event = drop_events_.front();
    drop_events_.pop_front();
    return event;
}

std::optional<XEvent> EventTap::take_paste_answer() {
    std::optional<XEvent> answer;
    answer.swap(paste_answer_);
    return answer;
}

// A round trip: the events the server sent before its reply are read with
// it, which a mere look at the connection may hold back behind an earlier
// request.
void EventTap::read_connection() const { XSync(display_, False); }

}  // namespace orrelin::platform::x11
