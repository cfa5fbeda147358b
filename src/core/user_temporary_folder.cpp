/*
 * Remembers the user's temporary folder across later changes to TMPDIR. Until it is kept, each
 * query reads the environment afresh; afterwards queries and the environment built for started
 * programs use the kept copy. That copy has no lock, so it must be set before other threads read
 * it.
 */
#include "core/user_temporary_folder.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vq {

namespace {

std::optional<UserTemporaryFolder> kept;

UserTemporaryFolder from_environment() {
    UserTemporaryFolder found;
    std::error_code error;
    found.folder = std::filesystem::temp_directory_path(error);
    if (!error)
        found.folder = std::filesystem::absolute(found.folder, error);
    if (error)
        found.folder.clear();
    // A variable set to nothing is stored as an empty string, distinct from one that is not set.
    if (const char* value = std::getenv("TMPDIR"))
        found.variable = value;
    return found;
}

}  // namespace

UserTemporaryFolder user_temporary_folder() {
    return kept ? *kept : from_environment();
}

void keep_user_temporary_folder() {
    if (!kept)
        kept = from_environment();
}

std::vector<std::string> environment_for_programs_started(const char* const* environment) {
    std::vector<std::string> entries;
    for (; environment != nullptr && *environment != nullptr; ++environment) {
        const std::string_view entry(*environment);
        // Inherited entries are dropped so that the user's value, if there is one, is the only
        // TMPDIR left.
        if (!entry.starts_with("TMPDIR="))
            entries.emplace_back(entry);
    }
    if (const auto& variable = user_temporary_folder().variable)
        entries.push_back("TMPDIR=" + *variable);
    return entries;
}

}  // namespace vq
