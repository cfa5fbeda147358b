/*
 * Decides whether a page may call a bridge command. A permission statement is first resolved into
 * two tables, allowed and denied, keyed by command name. At each call the page's URL is classed as
 * local or remote, then the denied table is searched before the allowed one. The result points
 * into the allowed table, so the `CommandGrants` must outlive it and stay unchanged.
 */
#include "config/grants.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <cctype>

#include "config/constants.hpp"
#include "config/label_glob.hpp"
#include "config/url_reading.hpp"

namespace vq::config {

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return glob_matches(p, label); });
}

bool covers(const GrantEntry& entry, const CallingPage& page, bool local) {
    // A match on either label is enough. An empty list matches nothing, so without web view
    // patterns the window label alone decides.
    const bool labels = any_matches(entry.window_patterns, page.window_label) ||
                        any_matches(entry.webview_patterns, page.webview_label);
    if (!labels)
        return false;
    // The two origins exclude each other: a local page is not covered by a remote entry even when
    // its URL fits the pattern.
    if (entry.origin == GrantOrigin::Local)
        return local;
    return !local && entry.remote_pattern && entry.remote_pattern->matches(page.url);
}

std::vector<const GrantEntry*> covering(const GrantTable& table, std::string_view command,
                                        const CallingPage& page, bool local) {
    std::vector<const GrantEntry*> found;
    const auto entries = table.find(command);
    if (entries == table.end())
        return found;
    for (const GrantEntry& entry : entries->second) {
        if (covers(entry, page, local))
            found.push_back(&entry);
    }
    return found;
}

}  // namespace

PermissionStatement program_permission_statement() {
    return PermissionStatement{
        .windows = {"main"},
        .webviews = {},
        .local_pages = true,
        .remote_urls = {std::string(kRemotePagePattern)},
        .permissions = {"core:default", "notification:default"},
    };
}

Result<CommandGrants> resolve_grants(const PermissionCatalog& catalog,
                                     const PermissionStatement& statement) {
    // Checked up front because matching treats a malformed glob as no match, which would quietly
    // disable a denial.
    for (const auto* labels : {&statement.windows, &statement.webviews}) {
        for (const std::string& glob : *labels) {
            if (!is_valid_glob(glob))
                return fail("invalid label pattern `" + glob + "`");
        }
    }
    // Compiled once and shared, since the entries are copied for each command.
    std::vector<std::shared_ptr<const UrlPattern>> patterns;
    for (const std::string& url : statement.remote_urls) {
        auto pattern = UrlPattern::compile(url);
        if (!pattern)
            return propagate(pattern);
        patterns.push_back(std::make_shared<const UrlPattern>(std::move(*pattern)));
    }
    auto resolved = resolve_permissions(catalog, statement.permissions);
    if (!resolved)
        return propagate(resolved);

    std::vector<GrantEntry> entries;
    if (statement.local_pages) {
        entries.push_back({GrantOrigin::Local, nullptr, statement.windows, statement.webviews, {}});
    }
    for (const auto& pattern : patterns) {
        entries.push_back(
            {GrantOrigin::Remote, pattern, statement.windows, statement.webviews, {}});
    }

    CommandGrants grants;
    for (const std::string& command : resolved->allowed_commands)
        grants.allowed[command] = entries;
    // Both tables get the same entries, so a command that is both allowed and denied is refused
    // wherever the statement applies.
    for (const std::string& command : resolved->denied_commands)
        grants.denied[command] = entries;
    return grants;
}

Result<CommandGrants> build_command_grants() {
    return resolve_grants(permission_catalog(), program_permission_statement());
}

bool is_local_page(std::string_view url, const LocalOrigin& local) {
    const auto parsed = read_url(url);
    // An explicit port rules a page out even if it is the scheme's default. Such a page, like one
    // whose URL cannot be read, then counts as remote and needs a remote entry.
    if (!parsed || !parsed->has_authority() || parsed->has_port() || parsed->has_userinfo()) {
        return false;
    }
    // Only the page's side is lowered, so `local` has to be given in lower case.
    return ascii_lower(parsed->scheme()) == local.scheme &&
           ascii_lower(parsed->encoded_host()) == local.host;
}

std::optional<std::vector<const GrantEntry*>> covering_grants(const CommandGrants& grants,
                                                              std::string_view command,
                                                              const CallingPage& page,
                                                              const LocalOrigin& local) {
    const bool is_local = is_local_page(page.url, local);
    if (!covering(grants.denied, command, page, is_local).empty())
        return std::nullopt;
    auto found = covering(grants.allowed, command, page, is_local);
    if (found.empty())
        return std::nullopt;
    return found;
}

}  // namespace vq::config
