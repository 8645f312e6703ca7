#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <iterator>

#include "cli/console.h"
#include "platform/secure_wipe.h"

namespace orrelin::cli {
namespace {

// The terminal's settings from before echo was turned off, for the signal
// handlers to restore: a handler can reach no other state, so this is the
// one variable of the program outside the functions that use it.
termios saved_terminal{};

// The signals that end a process at a terminal: Ctrl+C, Ctrl+\, the terminal
// hanging up, and kill's default.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t ENDING_SIGNAL_COUNT = std::size(ENDING_SIGNALS);

// Restores the terminal, then lets the signal end the process by its
// default action, so that the shell sees the program die of it. Only
// async-signal-safe calls: tcsetattr, sigaction, raise.
void restore_terminal_and_end(int signal_number) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    // Blocked while this handler runs: delivered as soon as it returns.
    ::raise(signal_number);
}

// Echo off on standard input, a terminal whose settings are `saved`, for
// the object's lifetime. A signal that ends the process meanwhile restores
// the settings first, as shells that do not restore them themselves (dash,
// scripts) would leave the terminal without echo. A signal that is ignored
// (a shell starts background jobs so with SIGINT and SIGQUIT, nohup with
// SIGHUP) stays ignored.
class QuietTerminal {
public:
    explicit QuietTerminal(const termios& saved) {
        saved_terminal = saved;
        struct sigaction handler {};
        handler.sa_handler = restore_terminal_and_end;
        sigemptyset(&handler.sa_mask);
        for (const int signal_number : ENDING_SIGNALS) sigaddset(&handler.sa_mask, signal_number);
        for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
            ::sigaction(ENDING_SIGNALS[i], nullptr, &previous_[i]);
            installed_[i] = previous_[i].sa_handler != SIG_IGN;
            if (installed_[i]) ::sigaction(ENDING_SIGNALS[i], &handler, nullptr);
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The terminal first, then the handlers: a signal in between still
    // finds the terminal restored.
    ~QuietTerminal() {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
            if (installed_[i]) ::sigaction(ENDING_SIGNALS[i], &previous_[i], nullptr);
        }
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    struct sigaction previous_[ENDING_SIGNAL_COUNT] {};
    bool installed_[ENDING_SIGNAL_COUNT] = {};
};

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

std::optional<std::filesystem::path> standard_output_name() { return "/dev/stdout"; }

void read_secret_line(SecretText& line) {
    line.clear();
    termios saved{};
    if (::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        {
            const QuietTerminal quiet(saved);
            // Once echo is off, so that nothing typed after the prompt shows.
            std::cerr << "Encryption key: " << std::flush;
            read_line(line);
        }
        std::cerr << '\n';
    } else {
        read_line(line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace orrelin::cli
