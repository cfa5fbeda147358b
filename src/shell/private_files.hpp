#pragma once

// The profile holds the service session (cookies) and the pages' stored data; no other local
// user may read it, whatever mode an older version or a copied profile left behind.

#include <filesystem>
#include <optional>

namespace vq::shell {

// The mode an entry holding the user's secrets gets: the owner's bits, nothing for the group
// or others. Nothing when it already gives them nothing.
std::optional<std::filesystem::perms> private_permissions(std::filesystem::perms current);

enum class PrivateReach {
    FolderOnly,        // what is inside keeps its own modes (a file the user linked or chose)
    EverythingInside,  // the folder and every entry below it
};

// Takes the group's and others' access away from folder (and, as reach says, from everything
// inside it), links neither followed nor changed. A folder that does not exist is left alone.
// Entries that cannot be changed are reported on stderr, once per folder, and skipped.
void make_private(const std::filesystem::path& folder,
                  PrivateReach reach = PrivateReach::EverythingInside);

}  // namespace vq::shell
