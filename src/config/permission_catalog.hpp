#pragma once

// PERMISSION_CATALOG: what every permission identifier of the shell's command groups and of
// the extensions stands for. The grants are resolved from it once at start-up; checking a call
// never looks here.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vq::config {

struct Permission {
    std::string identifier;          // "allow-version", "deny-save-window-state", ...
    std::vector<std::string> allow;  // command names (the part after "|")
    std::vector<std::string> deny;
    std::vector<std::string> allowed_urls;  // scope entries ("url"), for the opener
};

struct PermissionSet {
    std::string identifier;  // "default"
    // Identifiers of permissions or sets: local ("allow-notify") or qualified ("core:app:default").
    std::vector<std::string> members;
};

struct PermissionGroup {
    std::string key;                    // "core:app", "notification", "core"
    std::string plugin;                 // the name in "plugin:<name>|<command>"; empty for "core"
    std::vector<std::string> commands;  // every command of the group
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;

    const Permission* permission(std::string_view identifier) const;
    const PermissionSet* set(std::string_view identifier) const;
};

struct PermissionCatalog {
    std::vector<PermissionGroup> groups;
    const PermissionGroup* group(std::string_view key) const;
};

// Built once, on first use; read-only afterwards.
const PermissionCatalog& permission_catalog();

// What a list of permission identifiers comes to, as full command names
// ("plugin:app|version"), each once, sorted.
struct ResolvedPermissions {
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

// Identifiers are qualified by their group: "core:default", "core:app:allow-version",
// "notification:default". An unknown identifier, or a set that contains itself, is an error.
Result<ResolvedPermissions> resolve_permissions(const PermissionCatalog& catalog,
                                                std::span<const std::string> identifiers);

// "allow-" or "deny-" and the command name with "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace vq::config
