// The hide panel (ENCRYPT side).
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/vault_app.h"

namespace orrelin {

// The name the save dialog proposes for a vault: the photo's own file name
// with a .png extension in place of its own (a .png or .apng name is kept),
// or "Prefix-code.png" when there is no photo or its path has no file name.
std::string proposed_vault_name(const std::optional<std::filesystem::path>& image_path);

// Photo and secret rows with their paths, and the run button, enabled while
// key_text is not empty, which asks where to save and runs the hide.
// `key_entered` (Enter in the key field) presses the run button.
void draw_hide_panel(ImU32 side_colour, VaultApp& app, bool key_entered);

}  // namespace orrelin
