// The reveal operation: opens a vault under a key, asks where the hidden file
// is to be saved, proposing its stored name, and writes the file there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "base/result.h"
#include "vault/hardened_key.h"

namespace orrelin {

// Asks the user where to save a file, proposing a file name (UTF-8); gives
// nothing when the user cancels or the dialog cannot open.
using SaveLocationPrompt = std::function<std::optional<std::filesystem::path>(const std::string& proposed_name)>;

// The engine's own answer: no dialog, as if the user had cancelled.
std::optional<std::filesystem::path> no_save_location(const std::string& proposed_name);

// What the reveal does when the place chosen for the hidden file is taken.
enum class ExistingFile : std::uint8_t {
    REPLACE,  // the file there is replaced (the user chose it, in a dialog or by typing it)
    REFUSE,   // nothing is replaced, no link followed: "File exists" and the name (a name the vault chose)
};

// Opens the vault picture at `vault` under `key_text` as typed and writes the
// hidden file where `ask_save_location` says, as a new file readable by its
// owner only. The prompt is shown only once the vault has opened under the
// key and its stored name has been checked.
//
// Both kinds of vault open. The picture is read as a standard vault first,
// so one opens at once, with the messages it always gave. When it holds no
// standard frame that opens under the key, and enough slots for a hardened
// vault, the key is derived once, under `key_cost`, and the picture read as
// a hardened vault. When that does not open it either, the standard
// reading's message stands: without the key a hardened vault is a picture
// like any other, so a wrong key gives what the picture gives as a standard
// vault (most often "Invalid Vault Data").
//
// The run reports its steps to `progress`: the vault's rows (for each
// reading), the key derivation of a hardened vault, and the save after the
// prompt. Told to stop, it gives ErrorCode::STOPPED and writes nothing.
Result<> reveal_file(const std::filesystem::path& vault, std::string_view key_text,
                     const SaveLocationPrompt& ask_save_location = no_save_location,
                     ExistingFile existing = ExistingFile::REPLACE, const KeyCost& key_cost = STANDARD_KEY_COST,
                     const Progress& progress = {});

}  // namespace orrelin
