// Reading a vault's frame from its file, as far as the frame goes.
//
// The result is what loading the picture, taking the bytes its slots carry
// and reading the frame would give, with the same messages in the same
// order; but a PNG vault (the usual case) is decoded only down to the last
// row the frame reaches, and a length that cannot fit is refused after the
// first row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "platform/files.h"
#include "vault/picture_load.h"

// The sealed bytes of the vault at `path`.
Result<std::vector<std::uint8_t>> read_vault_frame(const std::filesystem::path& path);

// The same from a mapped vault decoded by `format`. When a page of the file
// could not be read meanwhile (it was cut short by another program), the
// result is the system's error for that page.
Result<std::vector<std::uint8_t>> read_vault_frame(const platform::MappedFile& file, PictureFormat format);
