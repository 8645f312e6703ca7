// Scripted stand-ins for the platform's dialogs and process exit, linked into
// the screen tests in place of the real ones.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fake_platform {

// What exit_process throws instead of ending the test.
struct ProcessExit {
    int status;
};

// The answers the next dialogs give, in order; a dialog shown with no answer
// left fails the test and gives nothing.
void answer_open(std::optional<std::filesystem::path> answer);
void answer_save(std::optional<std::filesystem::path> answer);

// What the dialogs were asked so far.
int open_dialogs_shown();
const std::vector<std::string>& save_names_proposed();
// How many times a frame said it holds the window's input (the real dialogs
// say so themselves; these stand-ins do not).
int input_holds();
// Answers scripted but never asked for.
std::size_t unused_answers();

// Forgets every answer and every record.
void reset();

}  // namespace fake_platform
