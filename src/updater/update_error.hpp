#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace vq::updater {

// The kinds of update failure that callers and tests tell apart.
enum class ErrorKind {
    no_endpoints,
    extract_folder,
    io,
    url,
    http,
    // A request that could not be sent or answered, and a transfer that failed once the final
    // response's head had arrived (while reading its body).
    http_request,
    http_body,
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

// What went wrong in a check, download or installation; its message is the exact text the
// update task prints after "updater: ".
struct UpdateError {
    ErrorKind kind;
    std::string message;
};

template <class T>
using UpdateResult = std::expected<T, UpdateError>;

// The updater's readers (versions, URLs, JSON, settings) fail without a kind, as vq::Error;
// the steps that callers tell apart fail with one.
using vq::fail;

inline std::unexpected<UpdateError> fail(UpdateError error) {
    return std::unexpected(std::move(error));
}

inline std::unexpected<UpdateError> fail(ErrorKind kind, std::string message) {
    return std::unexpected(UpdateError{kind, std::move(message)});
}

// The fixed texts; the ones with inserted values take them as parameters.
UpdateError no_endpoints_error();
UpdateError extract_folder_error();
UpdateError no_release_error();
UpdateError download_status_error(long status);
UpdateError signature_text_error(std::string_view base64_text);
UpdateError no_installer_in_archive_error();
UpdateError installer_format_error();
UpdateError signed_version_mismatch_error(std::string_view signed_version,
                                          std::string_view announced_version);
UpdateError signed_version_missing_error();
UpdateError too_many_temporary_files_error();

// The minisign family of texts.
UpdateError invalid_minisign_encoding_error();
UpdateError unsupported_algorithm_error();
UpdateError different_key_error();
UpdateError verification_failed_error();

// An operating-system failure, worded "<what>: <system message>".
UpdateError io_error(std::string_view what, int error_number);

// The update task's one line about a failure: "updater: <message>" and a line feed, written
// at once to standard error; a process without a usable error stream just loses it.
void report_update_failure(std::string_view message);

}  // namespace vq::updater
