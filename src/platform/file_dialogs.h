// The system's file dialogs. Both are modal and block until they close; we
// set no title, filter or starting folder. Cancel, Escape and a dialog that
// cannot open all give nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orrelin::platform {

// Lets the user pick one existing file.
std::optional<std::filesystem::path> choose_file_to_open();

// Lets the user choose where to save a file, proposing `proposed_name` (UTF-8).
std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name);

}  // namespace orrelin::platform
