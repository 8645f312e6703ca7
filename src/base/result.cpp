#include "base/result.h"

#include <string_view>

namespace orrelin {

// Every code's words, the one place they are written; "{}" stands for a
// detail, filled in in order.
std::string_view error_words(ErrorCode code) {
    switch (code) {
    // Words of others, passed on as they are.
    case ErrorCode::SYSTEM:
    case ErrorCode::PICTURE:
    case ErrorCode::WINDOW: return "{}";
    case ErrorCode::NOT_A_REGULAR_FILE: return "Not a regular file";
    case ErrorCode::NO_PHOTO_SELECTED: return "No Photo Selected";
    case ErrorCode::NO_SECRET_FILE_SELECTED: return "No Secret File Selected";
    case ErrorCode::NO_VAULT_IMAGE_LOADED: return "No Vault Image Loaded";
    case ErrorCode::NO_ENCRYPTION_KEY_ENTERED: return "No Encryption Key Entered";
    case ErrorCode::UNKNOWN_PICTURE_EXTENSION: return "Unsupported picture format \"{}\"";
    case ErrorCode::NO_PICTURE_EXTENSION: return "Unsupported picture format: the file name has no extension";
    case ErrorCode::PICTURE_OF_ANOTHER_FORMAT:
        return "This file is {} picture, not {} one: give it a .{} name to open it";  // "a PNG", "an ICO"
    case ErrorCode::FILE_NAME_ERROR: return "File Name Error";
    case ErrorCode::FILE_NAME_TOO_LONG: return "File Name Too Long";
    case ErrorCode::SECRET_TOO_LARGE: return "Secret File Too Large For Photo (needs {} bytes, photo holds {})";
    case ErrorCode::SECRET_TOO_LARGE_UNMEASURED:
        return "Secret File Too Large For Photo (needs more than {} bytes, photo holds {})";
    case ErrorCode::ENCRYPTION_FAILED: return "Encryption Failed";
    case ErrorCode::IMAGE_TOO_SMALL: return "Image too small or not a vault";
    case ErrorCode::FRAME_PAST_END: return "Invalid Vault Data";
    case ErrorCode::WRONG_KEY: return "Wrong Encryption Key";
    case ErrorCode::PAYLOAD_INVALID: return "Invalid Vault Data";
    case ErrorCode::STORED_NAME_INVALID_UTF8: return "invalid utf-8 sequence of {} bytes from index {}";
    case ErrorCode::STORED_NAME_INCOMPLETE_UTF8: return "incomplete utf-8 byte sequence from index {}";
    case ErrorCode::SAVE_CANCELLED: return "Save Cancelled";
    case ErrorCode::STOPPED: return "Stopped";
    }
    return "{}";  // not reached: the switch has every code, which the compiler checks
}

std::string error_text(ErrorCode code, std::span<const std::string> details) {
    const std::string_view words = error_words(code);
    std::string text;
    std::size_t next = 0;
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (words.substr(at, 2) == "{}") {
            assert(next < details.size() && "a detail too few");
            if (next < details.size()) text += details[next++];
            ++at;
        } else {
            text += words[at];
        }
    }
    assert(next == details.size() && "a detail too many");
    return text;
}

}  // namespace orrelin
