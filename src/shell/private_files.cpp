/*
 * Strips the group's and others' permission bits from a folder and, when asked, from the tree
 * below it. make_private passes each entry's own status to make_entry_private, which asks
 * private_permissions for a tighter mode and writes only when it gets one. A failed change is
 * reported and the walk goes on.
 */
#include "shell/private_files.hpp"

#include <cstdio>
#include <system_error>

namespace vq::shell {

namespace {

using std::filesystem::perms;

constexpr perms kOthersAndGroup = perms::group_all | perms::others_all;

// Changes one entry; false when it needed a change that failed.
bool make_entry_private(const std::filesystem::path& path,
                        const std::filesystem::file_status& status, std::error_code& error) {
    // Setting permissions through a link would change its target, which may lie outside the
    // folder.
    if (std::filesystem::is_symlink(status))
        return true;
    const auto tightened = private_permissions(status.permissions());
    if (!tightened)
        return true;
    std::filesystem::permissions(path, *tightened, std::filesystem::perm_options::replace, error);
    return !error;
}

}  // namespace

std::optional<perms> private_permissions(perms current) {
    // Mode 0755 becomes 0700, while 0600 gives no value, which spares a needless write.
    if (current == perms::unknown || (current & kOthersAndGroup) == perms::none)
        return std::nullopt;
    return current & ~kOthersAndGroup;
}

void make_private(const std::filesystem::path& folder, PrivateReach reach) {
    std::error_code error;
    // symlink_status does not follow links, so a folder that is itself a link ends here too.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (error || !std::filesystem::is_directory(status))
        return;
    bool reported = false;
    const auto report = [&](const std::filesystem::path& path) {
        if (reported)
            return;
        reported = true;
        std::fprintf(stderr, "cannot make %s private: %s\n", path.string().c_str(),
                     error.message().c_str());
    };
    if (!make_entry_private(folder, status, error))
        report(folder);
    if (reach == PrivateReach::FolderOnly)
        return;
    // The folder itself first: from then on no one else can open what is inside.
    std::filesystem::recursive_directory_iterator entries(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator();
         entries.increment(error)) {
        std::error_code entry_error;
        const auto entry_status = entries->symlink_status(entry_error);
        if (entry_error)
            continue;
        if (!make_entry_private(entries->path(), entry_status, error)) {
            report(entries->path());
            // The loop condition tests this same error, so leaving it set would end the walk.
            error.clear();
        }
    }
}

}  // namespace vq::shell
