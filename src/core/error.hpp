#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace vq {

// The kinds of failure that callers tell apart; most failures need only their message.
enum class ErrorKind {
    // Self-update.
    no_endpoints,
    extract_folder,
    io,
    url,
    http,
    manifest,
    no_release,
    no_platform_entry,
    download_status,
    signature,
    base64,
    signature_text,
    archive,
    no_installer_in_archive,
    installer_format,
    signed_version_mismatch,
    signed_version_missing,
};

// An error value: what went wrong, as the exact text a user or log should see, and its kind
// where callers need to tell it apart.
struct Error {
    std::optional<ErrorKind> kind;
    std::string message;

    Error(std::string text) : message(std::move(text)) {}
    Error(const char* text) : message(text) {}
    Error(ErrorKind error_kind, std::string text) : kind(error_kind), message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected(Error(kind, std::move(message)));
}

// Hands a failed result's error on to the caller: `if (!x) return propagate(x);`.
template <class T>
std::unexpected<Error> propagate(Result<T>& failed) {
    return std::unexpected(std::move(failed.error()));
}
template <class T>
std::unexpected<Error> propagate(const Result<T>& failed) {
    return std::unexpected(failed.error());
}

}  // namespace vq
