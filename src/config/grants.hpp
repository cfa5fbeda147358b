#pragma once

// COMMAND_GRANTS: which page may call which bridge command, and the check made for every call.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permission_catalog.hpp"
#include "config/url_pattern.hpp"
#include "core/error.hpp"

namespace vq::config {

enum class GrantOrigin { Local, Remote };

struct GrantEntry {
    GrantOrigin origin = GrantOrigin::Local;
    std::shared_ptr<const UrlPattern> remote_pattern;  // set for Remote entries
    std::vector<std::string> window_patterns;          // globs on window labels
    std::vector<std::string> webview_patterns;         // globs on web view labels
    std::optional<std::string> scope;                  // key into the scope store
};

using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct CommandGrants {
    GrantTable allowed;  // COMMAND_GRANTS
    GrantTable denied;
};

// One permission statement: these permissions, for these windows, web views and pages.
struct PermissionStatement {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local_pages = false;
    std::vector<std::string> remote_urls;
    std::vector<std::string> permissions;
};

// The program's only statement: window `main`, local pages and the service's pages, the
// shell's default set and the notification extension's default set.
PermissionStatement program_permission_statement();

// Each allowed command gets one entry for local pages (when the statement covers them) and
// one per remote URL pattern, in that order. Fails on an unknown permission or a pattern that
// does not compile.
Result<CommandGrants> resolve_grants(const PermissionCatalog& catalog,
                                     const PermissionStatement& statement);

// The grants of this program, resolved from PERMISSION_CATALOG.
Result<CommandGrants> build_command_grants();

// Where the shell serves its own pages; a page there is "local".
struct LocalOrigin {
    std::string_view scheme;
    std::string_view host;
};

// The calling page as the engine (never the page) reports it.
struct CallingPage {
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view url;
};

bool is_local_page(std::string_view url, const LocalOrigin& local);

// The entries that cover the call, or nothing when the call is refused.
std::optional<std::vector<const GrantEntry*>> covering_grants(const CommandGrants& grants,
                                                              std::string_view command,
                                                              const CallingPage& page,
                                                              const LocalOrigin& local);

}  // namespace vq::config
