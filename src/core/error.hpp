#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vq {

// An error value: what went wrong, as the exact text a user or log should see. A part whose
// callers tell failures apart keeps its own kinds beside the message (the updater does).
struct Error {
    std::string message;

    Error(std::string text) : message(std::move(text)) {}
    Error(const char* text) : message(text) {}
};

template <class T>
using Result = std::expected<T, Error>;

// The one way to build a failed result: `return fail("cannot ...");`.
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

// Hands a failed result's error on to the caller: `if (!x) return propagate(x);`.
template <class T, class E>
std::unexpected<E> propagate(std::expected<T, E>& failed) {
    return std::unexpected(std::move(failed.error()));
}
template <class T, class E>
std::unexpected<E> propagate(const std::expected<T, E>& failed) {
    return std::unexpected(failed.error());
}

}  // namespace vq
