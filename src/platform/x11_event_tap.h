// Events of GLFW's X connection that the window shell answers itself, taken
// before GLFW sees them: the drag-and-drop messages (XDND) sent to the
// window, and the answers to the selection requests the shell makes (the
// files of a drop, the clipboard's text). GLFW would answer the first with
// its own code (see drops_x11.h) and has no part in the second.
//
// Xlib turns every event it reads from the connection into an XEvent with a
// converter of that event's type, which a program may replace
// (XESetWireToEvent). The tap's converters call Xlib's own, then keep a copy
// of the events it takes; a message it takes is left in GLFW's queue with no
// type (which GLFW ignores), so that glfwWaitEvents still wakes for it. An
// event is taken whoever reads the connection, and whenever. Not for use
// outside the window shell on X11.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <optional>

namespace orrelin::platform::x11 {

class EventTap {
public:
    // Taps the events of `display` addressed to `window`. One tap at a time.
    EventTap(Display* display, Window window);
    ~EventTap();
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }
    // The property the answers to the shell's selection requests go to:
    // one for a drop's files, one for the clipboard's text.
    Atom drop_property() const { return drop_property_; }
    Atom paste_property() const { return paste_property_; }

    // The next XDND message (XdndEnter, XdndPosition, XdndLeave, XdndDrop)
    // or answer to a request for a drop's files (SelectionNotify) taken so
    // far, oldest first.
    std::optional<XEvent> next_drop_event();
    // The answer to the request for the clipboard's text, if it came: the
    // SelectionNotify, or the SelectionRequest that the request became when
    // this process itself owns the clipboard (GLFW, which is not asked).
    std::optional<XEvent> take_paste_answer();
    // Reads, through the tap, every event the server has sent so far.
    void read_connection() const;

    // For the converters.
    bool takes(const XEvent& event) const;
    void keep(const XEvent& event);

private:
    Display* display_;
    Window window_;
    Atom xdnd_messages_[4];
    Atom drop_selection_;
    Atom paste_selection_;
    Atom drop_property_;
    Atom paste_property_;
    std::deque<XEvent> drop_events_;
    std::optional<XEvent> paste_answer_;
};

}  // namespace orrelin::platform::x11
