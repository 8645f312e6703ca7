// The hide operation: makes a vault from a carrier photo, a secret file and a
// key, and writes it as a PNG picture to a destination the caller has
// already chosen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace orrelin {

// Hides the file at `secret_path` (its plain file name and its content) in
// the picture at `photo_path`, sealed under `key_text` as typed, and writes
// the vault to `destination`. Nothing is written before every input has been
// read and checked. A secret file too large for the photo is refused before
// any of it is read, with the message and sizes of the same check after
// loading, whenever the file system gives the secret's size and the photo's
// header the picture's. A secret whose size is not given (a pipe) is read no
// further than one byte past what the photo holds, or when the photo's header
// cannot be read, past what any picture the decoders accept holds; one that
// goes on past that is refused as needing more than the photo holds.
Result<> hide_file(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                   std::string_view key_text, const std::filesystem::path& destination);

// The bytes of the frame that hides a file of `content_bytes` under a name of
// `name_bytes`: the length prefix, the name's length byte, the name, the
// content and the cipher's tag.
std::uint64_t frame_bytes_for(std::uint64_t name_bytes, std::uint64_t content_bytes);

// The most content a vault can hide under a name of `name_bytes` in a picture
// whose slots carry `holds` bytes (raster_capacity): what the frame leaves.
std::uint64_t content_capacity(std::uint64_t name_bytes, std::uint64_t holds);

}  // namespace orrelin
