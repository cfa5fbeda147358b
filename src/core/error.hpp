#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vq {

// An error value: what went wrong, as the exact text a user or log should see.
// Subsystems with several error kinds define their own kind enum beside it.
struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace vq
