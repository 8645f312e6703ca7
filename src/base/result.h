// The one error type of every layer and the result of an operation that can
// fail. It depends on nothing but the standard library, so the platform
// services, the engine and the window program all use it.
//
// An Error carries the text the user sees: one of the program's own short
// messages ("Wrong Encryption Key") or the words of the operating system or of
// a picture library, passed on unchanged.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
};

// What an operation that has nothing to return gives on success.
struct Done {};

template <class T = Done>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit on purpose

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

inline Error fail(std::string message) { return Error{std::move(message)}; }
