// Reading a vault's frame from its file, as far as the frame goes.
//
// A picture of any other format, or an interlaced PNG, is decoded whole: the
// result is what loading the picture, taking the bytes its slots carry and
// reading the frame give, with the same messages in the same order. A PNG
// vault (the usual case) is decoded only down to the last row the frame
// reaches. A fault in its header or in those rows gives the message a whole
// load gives; the rows below are never read, so a vault damaged or cut short
// after its frame's rows gives its frame where a whole load fails, and a
// length that cannot fit is refused after the first row ("Invalid Vault
// Data") where a whole load may first fail on a later row. The frame's
// content is guarded all the same: the cipher's tag refuses any change to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/progress.h"
#include "base/result.h"
#include "vault/picture/picture_file.h"

namespace orrelin {

// The sealed bytes of the vault at `path`.
Result<std::vector<std::uint8_t>> read_vault_frame(const std::filesystem::path& path);

// The same from a vault already open, read through PictureFile::read: when a
// page of the file could not be read meanwhile (it was cut short by another
// program), the result is the system's error for that page. The rows read
// are reported to `progress`, as the frame's bytes taken so far; told to
// stop, it gives STOPPED.
Result<std::vector<std::uint8_t>> read_vault_frame(const PictureFile& file, const Progress& progress = {});

}  // namespace orrelin
