// File names that cross the vault's boundary.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orrelin {

// The final component of `path` as strict UTF-8, or nothing when the path has
// no final plain name (it ends in a root, a drive or "..") or the name is not
// valid Unicode.
std::optional<std::string> plain_file_name(const std::filesystem::path& path);

// The final component of `path` as UTF-8 with every part that is not valid
// Unicode replaced by U+FFFD, or nothing when the path has no final plain name.
std::optional<std::string> display_file_name(const std::filesystem::path& path);

// The whole path as UTF-8, invalid parts replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The whole path as strict UTF-8, or nothing when it is not valid Unicode.
// Paths are bytes on POSIX systems and UTF-16 on Windows, where a name may
// hold an unpaired surrogate; neither conversion throws.
std::optional<std::string> strict_path_text(const std::filesystem::path& path);

// UTF-16 as UTF-8: strictly (nothing for an unpaired surrogate), or with each
// unpaired surrogate replaced by U+FFFD.
std::optional<std::string> strict_utf8_of_utf16(std::u16string_view text);
std::string lossy_utf8_of_utf16(std::u16string_view text);

// Bytes as UTF-8 with every maximal invalid subpart replaced by U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);

// The first fault in `bytes` as strict UTF-8, as the reveal refuses a stored
// name: STORED_NAME_INVALID_UTF8 ("invalid utf-8 sequence of E bytes from
// index I") or STORED_NAME_INCOMPLETE_UTF8 ("incomplete utf-8 byte sequence
// from index I"); nothing when they are valid.
std::optional<Error> utf8_error(std::span<const std::uint8_t> bytes);

// A stored name (valid UTF-8, but outside input) reduced to a plain file
// name that is safe on Linux and on Windows: no folder parts, no separators of
// either system, no "." or "..", no control characters (nor the bidirectional
// controls and invisible marks that make a name show as another), none of the
// characters or device names Windows forbids, and no longer than a folder
// holds (255 bytes). A name that already is one is returned unchanged.
std::string safe_file_name(std::string_view stored_name);

// A safe file name (safe_file_name) that makes no hidden file: one that
// begins with a dot gets a `_` in front (".bashrc" becomes "_.bashrc"),
// shortened as safe_file_name shortens a name to fit a folder.
std::string visible_file_name(std::string_view safe_name);

}  // namespace orrelin
