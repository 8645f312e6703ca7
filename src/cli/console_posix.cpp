#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iostream>

#include "cli/console.h"
#include "platform/aes_gcm.h"

namespace cli {
namespace {

// Reads standard input up to its first line feed or its end, one byte at a
// time with read(2): no buffer of stdio keeps a copy of the line, and
// nothing after it is taken.
void read_line(SecretText& line) {
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        line.push_back(c);
    }
    platform::secure_wipe(&c, sizeof c);
}

}  // namespace

std::vector<std::filesystem::path> arguments(int argc, char** argv) { return {argv + (argc > 0 ? 1 : 0), argv + argc}; }

void read_secret_line(SecretText& line) {
    line.clear();
    termios saved{};
    if (::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::cerr << "Encryption key: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        read_line(line);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    } else {
        read_line(line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace cli
