// The hide operation: makes a vault from the carrier photo, the secret file
// and the key of the application object, and writes it as a PNG picture to a
// destination the caller has already chosen.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/vault_app.h"
#include "base/result.h"

// Reads image_path, secret_path and key_text; changes nothing in `app`.
// Nothing is written before every input has been read and checked. A secret
// file too large for the photo is refused before any of it is read, with the
// message and sizes of the same check after loading, whenever the file
// system gives the secret's size and the photo's header the picture's.
Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination);

// The bytes of the frame that hides a file of `content_bytes` under a name of
// `name_bytes`: the length prefix, the name's length byte, the name, the
// content and the cipher's tag.
std::uint64_t frame_bytes_for(std::uint64_t name_bytes, std::uint64_t content_bytes);
