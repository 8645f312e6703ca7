// The checks that a path was chosen at all live here, before the engine's own.
#include "vault/app_adapters.h"

#include "vault/hide.h"

namespace orrelin {

namespace {

// The vault of the kind the user last chose, from a secret that is a
// regular file: a pipe chosen in a dialog would hold the window until
// something wrote to it.
VaultOptions options_of(const VaultApp& app) {
    return VaultOptions{.kind = app.hardened_vault ? VaultKind::HARDENED : VaultKind::STANDARD,
                        .secret = platform::Readable::REGULAR_FILE};
}

}  // namespace

Result<> check_encryption(const VaultApp& app) {
    if (!app.image_path) return fail(ErrorCode::NO_PHOTO_SELECTED);
    if (!app.secret_path) return fail(ErrorCode::NO_SECRET_FILE_SELECTED);
    return check_hide_inputs(*app.image_path, *app.secret_path, options_of(app));
}

Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination, const Progress& progress) {
    if (!app.image_path) return fail(ErrorCode::NO_PHOTO_SELECTED);
    if (!app.secret_path) return fail(ErrorCode::NO_SECRET_FILE_SELECTED);
    return hide_file(*app.image_path, *app.secret_path, app.key_text, destination, options_of(app), progress);
}

Result<> run_decryption(const VaultApp& app, const SaveLocationPrompt& ask_save_location, const Progress& progress) {
    if (!app.image_path) return fail(ErrorCode::NO_VAULT_IMAGE_LOADED);
    return reveal_file(*app.image_path, app.key_text, ask_save_location, ExistingFile::REPLACE, STANDARD_KEY_COST,
                       progress);
}

}  // namespace orrelin
