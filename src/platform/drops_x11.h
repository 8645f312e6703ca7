// Files dropped onto the window from another X client, through XDND (version
// 5), answered by the shell rather than by GLFW: GLFW 3.3 reads past the end
// of a list whose file: URI has a host and no path, answers XdndFinished with
// the parity of the number of files as its success, and hands over URIs of
// every scheme and host as paths. The window keeps the XdndAware that GLFW
// gives it; the messages come through the event tap (x11_event_tap.h). Not
// for use outside the window shell on X11.
//
// The exchange, from the target's side: XdndEnter names the source window,
// its version (the top byte of its second field) and up to three types, or
// says that its XdndTypeList property holds them; each XdndPosition gives the
// pointer's place on the root window (x in the high 16 bits, y in the low
// ones) and is answered with XdndStatus (whether the drop is taken, and the
// action XdndActionCopy); XdndDrop asks for the XdndSelection as
// text/uri-list, and XdndFinished tells the source whether the drop was
// taken.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/x11_event_tap.h"

namespace orrelin::platform::x11 {

// What the shell does with a drag over the window.
struct DropHooks {
    // The drag moved over the window: the pointer is at (x, y), in the
    // window's pixels.
    std::function<void(int x, int y)> pointer;
    // Whether a drop would be taken now.
    std::function<bool()> accepting;
    // The local files dropped (local_paths_of_uri_list), none or more;
    // gives whether the drop was taken.
    std::function<bool(std::vector<std::string> paths)> drop;
};

class DropTarget {
public:
    explicit DropTarget(EventTap& tap);
    // Answers the XDND messages and the list of files the tap has taken.
    void handle(const DropHooks& hooks);

private:
    void enter(const XClientMessageEvent& message);
    void position(const XClientMessageEvent& message, const DropHooks& hooks);
    void drop(const XClientMessageEvent& message, const DropHooks& hooks);
    void files_arrived(const XSelectionEvent& answer, const DropHooks& hooks);
    void send_to_source(Atom type, long taken, Atom action) const;
    bool offers_uri_list(const XClientMessageEvent& message) const;

    EventTap& tap_;
    Display* display_;
    Atom enter_, position_, leave_, drop_, status_, finished_;
    Atom selection_, type_list_, uri_list_, copy_;
    std::string host_;
    // The drag under way: its source, its version and whether it offers a
    // list of URIs. None when there is none.
    Window source_ = None;
    long version_ = 0;
    bool uri_list_offered_ = false;
    bool awaiting_files_ = false;  // the list was asked for
};

}  // namespace orrelin::platform::x11
