// A drag source for the real-window tests: an X client of its own that
// drags a list of URIs onto a window and drops them there, as a file manager
// does, through the XDND protocol (version 5): it owns XdndSelection, sends
// XdndEnter, XdndPosition and XdndDrop, gives the list as text/uri-list when
// the window asks for it, and waits for XdndFinished.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace window_test {

// What the window answered to a drop.
struct DropAnswer {
    long aware_version = 0;       // the XDND version in the window's XdndAware, 0 without one
    bool accepted = false;        // its XdndStatus takes the drop
    std::string action;           // the action that XdndStatus names ("XdndActionCopy")
    bool asked_for_list = false;  // it asked for the text/uri-list
    bool finished = false;        // it sent XdndFinished
    bool succeeded = false;       // its XdndFinished says the drop was taken
    std::string finished_action;  // the action that XdndFinished names, empty for none
};

// Drags `uris` from outside onto `window` (an X window id) of the display
// and drops them at (x, y) in the window's coordinates. Each step waits
// 10 s at most for the window's answer.
DropAnswer drop_uris(const std::string& display, const std::string& window, int x, int y,
                     const std::vector<std::string>& uris);

// The file: URI of an absolute path, its bytes other than unreserved ones
// and slashes percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace window_test
