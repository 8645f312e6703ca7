// The reveal operation: opens the vault of the application object under its
// key, asks where the hidden file is to be saved, proposing its stored name,
// and writes the file there.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/vault_app.h"
#include "base/result.h"

// Asks the user where to save a file, proposing a file name (UTF-8); gives
// nothing when the user cancels or the dialog cannot open.
using SaveLocationPrompt = std::function<std::optional<std::filesystem::path>(const std::string& proposed_name)>;

// The engine's own answer: no dialog, as if the user had cancelled.
std::optional<std::filesystem::path> no_save_location(const std::string& proposed_name);

// Reads image_path and key_text; changes nothing in `app`. The prompt is
// shown only once the vault has opened under the key.
Result<> run_decryption(const VaultApp& app, const SaveLocationPrompt& ask_save_location = no_save_location);
