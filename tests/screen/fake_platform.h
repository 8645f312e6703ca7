// Scripted stand-ins for the platform's dialogs and process exit, linked into
// the screen tests in place of the real ones.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"

namespace fake_platform {

// What exit_process throws instead of ending the test.
struct ProcessExit {
    int status;
};

// What the user leaves a save dialog's check box at before the dialog closes.
enum class CheckBox {
    AS_SHOWN,
    TICKED,
    UNTICKED,
};

// The answers the next dialogs give, in order; a dialog shown with no answer
// left fails the test and gives nothing. A save answer that sets the check
// box fails the test when that dialog carries none.
void answer_open(std::optional<std::filesystem::path> answer);
void answer_save(std::optional<std::filesystem::path> answer, CheckBox check_box = CheckBox::AS_SHOWN);

// A save dialog as it was shown: the name it proposed and its check box,
// if it carried one, as it was when the dialog opened.
struct SaveDialog {
    std::string proposed_name;
    std::optional<orrelin::platform::DialogCheckBox> check_box;
};

// What the dialogs were asked so far.
int open_dialogs_shown();
const std::vector<std::string>& save_names_proposed();
const std::vector<SaveDialog>& save_dialogs_shown();
// How many times a frame said it holds the window's input (the real dialogs
// say so themselves; these stand-ins do not).
int input_holds();
// Answers scripted but never asked for.
std::size_t unused_answers();

// Forgets every answer and every record.
void reset();

}  // namespace fake_platform
