// The checks that a path was chosen at all live here, before the engine's own.
#include "vault/app_adapters.h"

#include "vault/hide.h"

namespace orrelin {

namespace {

VaultKind kind_of(const VaultApp& app) { return app.hardened_vault ? VaultKind::HARDENED : VaultKind::STANDARD; }

}  // namespace

Result<> check_encryption(const VaultApp& app) {
    if (!app.image_path) return fail(ErrorCode::NO_PHOTO_SELECTED);
    if (!app.secret_path) return fail(ErrorCode::NO_SECRET_FILE_SELECTED);
    return check_hide_inputs(*app.image_path, *app.secret_path, kind_of(app));
}

Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination, const Progress& progress) {
    if (!app.image_path) return fail(ErrorCode::NO_PHOTO_SELECTED);
    if (!app.secret_path) return fail(ErrorCode::NO_SECRET_FILE_SELECTED);
    return hide_file(*app.image_path, *app.secret_path, app.key_text, destination, VaultOptions{.kind = kind_of(app)},
                     progress);
}

Result<> run_decryption(const VaultApp& app, const SaveLocationPrompt& ask_save_location, const Progress& progress) {
    if (!app.image_path) return fail(ErrorCode::NO_VAULT_IMAGE_LOADED);
    return reveal_file(*app.image_path, app.key_text, ask_save_location, ExistingFile::REPLACE, STANDARD_KEY_COST,
                       progress);
}

}  // namespace orrelin
