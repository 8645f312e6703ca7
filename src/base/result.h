// The one error type of every layer and the result of an operation that can
// fail. It depends on nothing but the standard library, so the platform
// services, the engine and the window program all use it.
//
// An Error carries a code, by which a program tells one failure from another
// without reading its words, and the text the user sees. Each of the
// program's own failures has a code of its own and its words in one table
// (error_text); the words of the operating system, of a picture decoder or
// library and of the window toolkit are passed on unchanged, each under one
// code.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orrelin {

enum class ErrorCode : std::uint8_t {
    // Words from outside the program, passed on unchanged.
    SYSTEM,   // the operating system's ("No such file or directory"), at times with the name it concerns
    PICTURE,  // a picture decoder's or library's: damaged, cut short, of a kind it cannot open, too large
    WINDOW,   // the window toolkit's, or the window's own where the toolkit gives none: the window cannot start

    // The program's own. The comment names the details its text takes, in order.
    NOT_A_REGULAR_FILE,  // a pipe, a device: anything to read that is neither a file nor a folder
    NO_PHOTO_SELECTED,
    NO_SECRET_FILE_SELECTED,
    NO_VAULT_IMAGE_LOADED,
    NO_ENCRYPTION_KEY_ENTERED,
    UNKNOWN_PICTURE_EXTENSION,  // the extension, with its dot, as the user sees it
    NO_PICTURE_EXTENSION,
    PICTURE_OF_ANOTHER_FORMAT,    // the format of the bytes, the format the name chose, the extension to give
    FILE_NAME_ERROR,              // the secret's path has no plain file name, or it is not Unicode
    FILE_NAME_TOO_LONG,           // the secret's name takes more than the vault's 255 bytes
    SECRET_TOO_LARGE,             // the frame's bytes, the photo's
    SECRET_TOO_LARGE_UNMEASURED,  // its size untold, read past what fits: the bytes it needs more than, the photo's
    ENCRYPTION_FAILED,
    // The picture holds no frame that fits: it is not a vault.
    IMAGE_TOO_SMALL,  // fewer than the 4 bytes of a frame's length
    FRAME_PAST_END,   // a stored length that runs past what the picture carries
    // The frame fits, but its sealed bytes do not open under the key.
    WRONG_KEY,
    // The sealed bytes opened, but hold what the hide never writes.
    PAYLOAD_INVALID,              // no name's length, or a name that runs past the end
    STORED_NAME_INVALID_UTF8,     // the invalid sequence's length in bytes, its index
    STORED_NAME_INCOMPLETE_UTF8,  // the index where the cut-short sequence starts
    SAVE_CANCELLED,
    // The window was closed during a run, which stopped with nothing written;
    // the program then ends, so these words are never shown.
    STOPPED,
};

struct Error {
    ErrorCode code;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

// The words of `code`, with "{}" where each of its details goes.
std::string_view error_words(ErrorCode code);

// The words of `code` with `details` filled in, in order, where the text takes
// them; for a code of words from outside, its one detail is those words.
// Example: SECRET_TOO_LARGE with {"529", "150"} gives
// "Secret File Too Large For Photo (needs 529 bytes, photo holds 150)".
std::string error_text(ErrorCode code, std::span<const std::string> details = {});

// A detail of a failure as its text says it: a number in decimal, a text as it is.
template <class Detail>
std::string error_detail_text(const Detail& detail) {
    if constexpr (std::is_arithmetic_v<Detail>) {
        return std::to_string(detail);
    } else {
        return std::string(detail);
    }
}

// A failure of `code`; each detail is a number or a text, in the order the code takes them.
template <class... Details>
Error fail(ErrorCode code, const Details&... details) {
    const std::array<std::string, sizeof...(Details)> texts{error_detail_text(details)...};
    return Error{code, error_text(code, texts)};
}

// A picture decoder's failure, in the decoder's own words: the decoders fail
// only this way. Every other failure names its code.
inline Error fail(std::string message) { return Error{ErrorCode::PICTURE, std::move(message)}; }

// What an operation that has nothing to return gives on success.
struct Done {};

template <class T = Done>
class [[nodiscard]] Result {
public:
    // Implicit on purpose: a function returns its value or its error as it is.
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<T>(state_); }
    const T& value() const& { assert(ok()); return std::get<T>(state_); }
    T&& value() && { assert(ok()); return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { assert(!ok()); return std::get<Error>(state_); }
    Error&& error() && { assert(!ok()); return std::get<Error>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

}  // namespace orrelin
