#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::updater {

// What went wrong in a check, download or installation is a vq::Error with its kind set; its
// message is the exact text the update task prints after "updater: ".

// The fixed texts; the ones with inserted values take them as parameters.
Error no_endpoints_error();
Error extract_folder_error();
Error no_release_error();
Error download_status_error(long status);
Error signature_text_error(std::string_view base64_text);
Error no_installer_in_archive_error();
Error installer_format_error();
Error signed_version_mismatch_error(std::string_view signed_version,
                                    std::string_view announced_version);
Error signed_version_missing_error();
Error too_many_temporary_files_error();

// The minisign family of texts.
Error invalid_minisign_encoding_error();
Error unsupported_algorithm_error();
Error different_key_error();
Error verification_failed_error();

// An operating-system failure, worded "<what>: <system message>".
Error io_error(std::string_view what, int error_number);

}  // namespace vq::updater
