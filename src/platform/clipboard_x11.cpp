#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clipboard_text.h"
#include "platform/secure_wipe.h"

namespace orrelin::platform {
namespace {

// The longest text read, in bytes.
constexpr unsigned long MOST_TEXT_BYTES = 1UL << 20;

void take_text(WipedText& text, const char* from) {
    const std::size_t size = std::strlen(from);
    text.assign(from, from + size);
    text.push_back('\0');
}

}  // namespace

bool read_clipboard_text(x11::EventTap& tap, WipedText& text, const std::function<const char*()>& own_text) {
    text.clear();
    Display* display = tap.display();
    const Window window = tap.window();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom property = tap.paste_property();
    if (XGetSelectionOwner(display, clipboard) == None) return false;
    tap.take_paste_answer();  // a late answer to an earlier request
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLIPBOARD_ANSWER_MS);
    std::optional<XEvent> answer;
    for (;;) {
        tap.read_connection();
        answer = tap.take_paste_answer();
        if (answer) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Briefly, then a round trip again: an event Xlib holds back behind
        // an earlier request wakes no wait on the connection.
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long>(left.count(), 10)));
    }
    if (answer->type == SelectionRequest) {
        // The request came back to this process: GLFW owns the clipboard.
        const char* own = own_text();
        if (own == nullptr) return false;
        take_text(text, own);
        return true;
    }
    if (answer->xselection.property == None) return false;  // refused

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long size = 0;
    unsigned char* data = nullptr;
    // The type and the size first, then the text four bytes at a time.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &size,
                           &data) != Success) {
        return false;
    }
    if (data != nullptr) XFree(data);
    // An INCR transfer starts once the property is deleted: it is left.
    if (type == incr) return false;
    bool whole = type == utf8 && format == 8 && size <= MOST_TEXT_BYTES;
    text.reserve(size + 1);
    for (long unit = 0; whole && text.size() < size; ++unit) {
        Atom piece_type = None;
        unsigned long after = 0;
        data = nullptr;
        whole = XGetWindowProperty(display, window, property, unit, 1, False, utf8, &piece_type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr && piece_type == utf8 && format == 8 && count > 0 && count <= 4;
        if (whole) text.insert(text.end(), data, data + count);
        if (data != nullptr) {
            secure_wipe(data, count);
            XFree(data);
        }
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    if (!whole || text.size() != size) {
        secure_wipe(text.data(), text.size());
        text.clear();
        return false;
    }
    text.push_back('\0');
    return true;
}

}  // namespace orrelin::platform
