// The hide operation: makes a vault from the carrier photo, the secret file
// and the key of the application object, and writes it as a PNG picture to a
// destination the caller has already chosen.
#pragma once

#include <filesystem>

#include "app/vault_app.h"
#include "vault/result.h"

// Reads image_path, secret_path and key_text; changes nothing in `app`.
// Nothing is written before every input has been read and checked.
Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination);
