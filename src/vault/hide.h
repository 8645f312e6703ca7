// The hide operation: makes a vault from a carrier photo, a secret file and a
// key, and writes it as a PNG picture to a destination the caller has
// already chosen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/progress.h"
#include "base/result.h"
#include "platform/files.h"
#include "vault/hardened_key.h"

namespace orrelin {

// The two kinds of vault. The standard vault is the program's first and its
// default (frame.h, bits.h); the hardened vault keeps everything but a salt
// sealed and spreads its bits where only the key tells (hardened_vault.h).
enum class VaultKind : std::uint8_t {
    STANDARD,
    HARDENED,
};

struct VaultOptions {
    VaultKind kind = VaultKind::STANDARD;
    KeyCost key_cost = STANDARD_KEY_COST;  // the hardened vault's; tests pass a cheap one
    // What the secret may be: the command line reads one from a pipe too; the
    // window takes a regular file alone, refusing anything else at once with
    // "Not a regular file", as it refuses a photo or a vault, so that a pipe
    // without a writer never holds the window.
    platform::Readable secret = platform::Readable::ANYTHING;
};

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
// A hardened vault counts, for the checks before the photo is decoded, every
// pixel as carrying; the check after decoding counts only those whose alpha
// is not 0, and so does the message of a secret refused before: the photo is
// then decoded to tell what it holds.
//
// The run reports its steps to `progress` once the inputs are read and
// checked: the key derivation of a hardened vault, the photo's rows, the
// bits hidden and the vault's compression, in that order. Told to stop, it
// gives ErrorCode::STOPPED, before the vault's file is opened.
Result<> hide_file(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                   std::string_view key_text, const std::filesystem::path& destination,
                   const VaultOptions& options = {}, const Progress& progress = {});

// The checks of hide_file that need neither the key nor a destination, with
// its messages in its order: the secret's name, the secret opened (as
// `options` take it), a secret whose size is told against what the photo
// holds for a vault of the options' kind, and the photo opened with its
// header read. The window runs them before it asks where to save; hide_file
// runs them again, and the checks that need the files' content (a secret
// that grew, damaged pixels) stay where they are.
Result<> check_hide_inputs(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                           const VaultOptions& options);

// The bytes of the vault of `kind` that hides a file of `content_bytes` under
// a name of `name_bytes`. The standard frame: the length prefix, the name's
// length byte, the name, the content and the cipher's tag.
std::uint64_t frame_bytes_for(VaultKind kind, std::uint64_t name_bytes, std::uint64_t content_bytes);

// The most content a vault of `kind` can hide under a name of `name_bytes` in
// a picture whose slots carry `holds` bytes (raster_capacity): what the
// frame leaves.
std::uint64_t content_capacity(VaultKind kind, std::uint64_t name_bytes, std::uint64_t holds);

}  // namespace orrelin
