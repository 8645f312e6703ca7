// The system's file dialogs. Both are modal and block until they close; we
// set no title, filter or starting folder. Cancel, Escape and a dialog that
// cannot open all give nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orrelin::platform {

// A check box a save dialog carries with its own controls: its label (UTF-8)
// and whether it is ticked.
struct DialogCheckBox {
    std::string label;
    bool ticked = false;
};

// Lets the user pick one existing file.
std::optional<std::filesystem::path> choose_file_to_open();

// Lets the user choose where to save a file, proposing `proposed_name` (UTF-8).
// With `check_box`, the dialog shows it as given, and afterwards `ticked`
// holds the box as the user left it, whether the dialog saved or was
// cancelled; a dialog that cannot open leaves it as it was.
std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name,
                                                         DialogCheckBox* check_box = nullptr);

}  // namespace orrelin::platform
