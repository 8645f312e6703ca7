// run_encryption and run_decryption: the hide and the reveal on the window's
// state. The only part of the engine that knows VaultApp; the checks that a
// path was chosen at all live here, before the engine's own.
#include "app/vault_app.h"
#include "vault/hide.h"
#include "vault/reveal.h"

Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination) {
    if (!app.image_path) return fail(ErrorCode::NO_PHOTO_SELECTED);
    if (!app.secret_path) return fail(ErrorCode::NO_SECRET_FILE_SELECTED);
    return hide_file(*app.image_path, *app.secret_path, app.key_text, destination);
}

Result<> run_decryption(const VaultApp& app, const SaveLocationPrompt& ask_save_location) {
    if (!app.image_path) return fail(ErrorCode::NO_VAULT_IMAGE_LOADED);
    return reveal_file(*app.image_path, app.key_text, ask_save_location);
}
