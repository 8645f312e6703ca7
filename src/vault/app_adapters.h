// The seam between the window and the engine: the hide and the reveal on the
// window's state, VaultApp. The only part of the engine that knows the
// program's state; the engine itself (hide.h, reveal.h) takes plain paths and
// a key, as the command line, the fuzz targets and the tests call it.
#pragma once

#include <filesystem>

#include "app/vault_app.h"
#include "base/progress.h"
#include "base/result.h"
#include "vault/reveal.h"

namespace orrelin {

// The hide's checks that need no destination (check_hide_inputs) on the
// window's state, for the vault of the kind the user last chose, each path
// refused first when it is not chosen: run before the save dialog is shown.
// The window's secret is a regular file: anything else (a pipe, a device) is
// refused at once with "Not a regular file", here and in run_encryption.
Result<> check_encryption(const VaultApp& app);

// hide_file on the window's state: image_path, secret_path and key_text, each
// path refused first when it is not chosen. Changes nothing in `app`; the
// run reports to `progress` (hide_file).
Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination, const Progress& progress = {});

// reveal_file on the window's state: image_path, refused first when no vault
// is chosen, and key_text. Changes nothing in `app`; the run reports to
// `progress` (reveal_file).
Result<> run_decryption(const VaultApp& app, const SaveLocationPrompt& ask_save_location = no_save_location,
                        const Progress& progress = {});

}  // namespace orrelin
