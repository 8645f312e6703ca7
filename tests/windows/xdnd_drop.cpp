// A file manager's drop for the scripts that drive a window under Wine: the
// real-window tests' drag source (window/xdnd_source.h) as a command, built
// for the build host.
//   xdnd_drop DISPLAY WINDOW X Y PATH...
// Drops the files' file: URIs at (X, Y) in the X window's coordinates and
// prints what the window answered, one "name value" pair a line. Exits 0
// when the window took the drop as a copy, asked for the list and finished
// the drop; 1 otherwise; 2 on a usage mistake.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "window/xdnd_source.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: xdnd_drop DISPLAY WINDOW X Y PATH...\n";
        return 2;
    }
    try {
        std::vector<std::string> uris;
        for (int i = 5; i < argc; ++i) uris.push_back(window_test::file_uri(argv[i]));
        const window_test::DropAnswer answer =
            window_test::drop_uris(argv[1], argv[2], std::stoi(argv[3]), std::stoi(argv[4]), uris);
        std::cout << "aware_version " << answer.aware_version << "\naccepted " << answer.accepted << "\naction "
                  << (answer.action.empty() ? "none" : answer.action) << "\nasked_for_list " << answer.asked_for_list
                  << "\nfinished " << answer.finished << '\n';
        const bool taken =
            answer.accepted && answer.action == "XdndActionCopy" && answer.asked_for_list && answer.finished;
        return taken ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "xdnd_drop: " << error.what() << '\n';
        return 1;
    }
}
