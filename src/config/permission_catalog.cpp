/*
 * Turns tables of command names into a catalog of permission groups, and expands lists of
 * permission identifiers against such a catalog into full command names. build_catalog sends each
 * command table through sorted_names and command_group, so nearly all permissions are derived from
 * command names rather than written out. resolve_permissions walks the groups with one Resolver,
 * whose two ordered sets gather allowed and denied commands across the whole list, while its stack
 * holds the permission sets being expanded. The first identifier that fails ends the run with an
 * error and no partial result.
 */
#include "config/permission_catalog.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace vq::config {

namespace {

using Names = std::initializer_list<std::string_view>;

// The shell's command groups: every command, then the ones the group's default set allows.
struct GroupCommands {
    // Copying a Names does not copy its strings: the copy refers to the same array, which here
    // belongs to a namespace-scope table and so outlives build_catalog.
    std::string_view plugin;
    Names commands;
    Names defaults;
};

// Entries are spelled as the command itself, with underscores. The same text ends up after the "|"
// of the full name and, with hyphens, in the permission identifiers, so changing an entry changes
// both.
const Names kAppDefaults = {"bundle_type",
                            "identifier",
                            "name",
                            "register_listener",
                            "remove_listener",
                            "shell_version",
                            "supports_multiple_windows",
                            "version"};
const Names kEvent = {"emit", "emit_to", "listen", "unlisten"};
const Names kImage = {"from_bytes", "from_path", "new", "rgba", "size"};
const Names kMenu = {"append",
                     "create_default",
                     "get",
                     "insert",
                     "is_checked",
                     "is_enabled",
                     "items",
                     "new",
                     "popup",
                     "prepend",
                     "remove",
                     "remove_at",
                     "set_accelerator",
                     "set_as_app_menu",
                     "set_as_help_menu_for_nsapp",
                     "set_as_window_menu",
                     "set_as_windows_menu_for_nsapp",
                     "set_checked",
                     "set_enabled",
                     "set_icon",
                     "set_text",
                     "text"};
const Names kPath = {"basename", "dirname",   "extname", "is_absolute",
                     "join",     "normalize", "resolve", "resolve_directory"};
const Names kResources = {"close"};
const Names kTray = {"get_by_id",
                     "new",
                     "remove_by_id",
                     "set_icon",
                     "set_icon_as_template",
                     "set_icon_with_as_template",
                     "set_menu",
                     "set_show_menu_on_left_click",
                     "set_temp_dir_path",
                     "set_title",
                     "set_tooltip",
                     "set_visible"};
// A name listed here is granted by "core:webview:default" and, through it, by "core:default"; one
// listed in kWebviewOthers only gets its allow and deny permissions. Moving a name between the two
// tables therefore changes what existing grants cover. The app and window tables work the same
// way.
const Names kWebviewDefaults = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                "webview_size"};
const Names kWindowDefaults = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title"};

// Commands the groups have beyond their defaults: they exist, and no page is granted them.
const Names kAppOthers = {"app_hide",
                          "app_show",
                          "default_window_icon",
                          "exit",
                          "fetch_data_store_identifiers",
                          "remove_data_store",
                          "restart",
                          "set_app_theme",
                          "set_dock_visibility"};
const Names kWebviewOthers = {"clear_all_browsing_data",
                              "create_webview",
                              "create_webview_window",
                              "print",
                              "reparent",
                              "set_webview_background_color",
                              "set_webview_focus",
                              "set_webview_position",
                              "set_webview_size",
                              "set_webview_zoom",
                              "webview_close",
                              "webview_hide",
                              "webview_show"};
const Names kWindowOthers = {"center",
                             "close",
                             "create",
                             "destroy",
                             "hide",
                             "maximize",
                             "minimize",
                             "request_user_attention",
                             "set_always_on_bottom",
                             "set_always_on_top",
                             "set_background_color",
                             "set_badge_count",
                             "set_badge_label",
                             "set_closable",
                             "set_content_protected",
                             "set_cursor_grab",
                             "set_cursor_icon",
                             "set_cursor_position",
                             "set_cursor_visible",
                             "set_decorations",
                             "set_effects",
                             "set_enabled",
                             "set_focus",
                             "set_focusable",
                             "set_fullscreen",
                             "set_icon",
                             "set_ignore_cursor_events",
                             "set_max_size",
                             "set_maximizable",
                             "set_min_size",
                             "set_minimizable",
                             "set_overlay_icon",
                             "set_position",
                             "set_progress_bar",
                             "set_resizable",
                             "set_shadow",
                             "set_size",
                             "set_size_constraints",
                             "set_skip_taskbar",
                             "set_theme",
                             "set_title",
                             "set_title_bar_style",
                             "set_visible_on_all_workspaces",
                             "show",
                             "start_dragging",
                             "start_resize_dragging",
                             "toggle_maximize",
                             "unmaximize",
                             "unminimize"};

// Serves both as the command list and as the default set, so a name added here is at once granted
// by "notification:default".
const Names kNotification = {"batch",
                             "cancel",
                             "check_permissions",
                             "create_channel",
                             "delete_channel",
                             "get_active",
                             "get_pending",
                             "is_permission_granted",
                             "list_channels",
                             "notify",
                             "permission_state",
                             "register_action_types",
                             "register_listener",
                             "remove_active",
                             "remove_listener",
                             "request_permission",
                             "show"};
// For this table and the two below, build_catalog spells out the default set by hand. A name added
// here gets its allow and deny permissions, but "default" does not grant it until it is listed
// there too.
const Names kOpener = {"open_url", "reveal_item_in_dir"};
const Names kUpdater = {"check", "download", "download_and_install", "install"};
const Names kWindowState = {"filename", "restore_state", "save_window_state"};

// Merges the lists into one sorted list without duplicates, so a command named in two tables still
// gets a single allow and a single deny permission.
std::vector<std::string> sorted_names(std::initializer_list<Names> lists) {
    std::vector<std::string> names;
    for (Names list : lists)
        names.insert(names.end(), list.begin(), list.end());
    std::ranges::sort(names);
    // std::unique drops only adjacent duplicates, so it relies on the sort just before.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A group with one allow and one deny permission per command, and a default set.
PermissionGroup command_group(std::string key, std::string plugin,
                              std::vector<std::string> commands,
                              std::vector<std::string> default_members) {
    PermissionGroup group;
    group.key = std::move(key);
    group.plugin = std::move(plugin);
    group.commands = std::move(commands);
    // Reads group.commands because the parameter has been moved from by now. For the plugin
    // "tray", the command "set_icon" yields "allow-set-icon" and "deny-set-icon"; both keep the
    // original "set_icon", which the Resolver turns into "plugin:tray|set_icon".
    for (const std::string& command : group.commands) {
        group.permissions.push_back({permission_identifier("allow-", command), {command}, {}, {}});
        group.permissions.push_back({permission_identifier("deny-", command), {}, {command}, {}});
    }
    // The member names are not checked against the permissions here. A misspelled one surfaces
    // only when the set is resolved, as an unknown permission.
    group.sets.push_back({"default", std::move(default_members)});
    return group;
}

// Makes default-set members that match what command_group generates, since both go through
// permission_identifier: "emit_to" becomes "allow-emit-to". The names are local, so they resolve
// within the group that owns the set.
std::vector<std::string> allow_all(Names commands) {
    std::vector<std::string> members;
    for (std::string_view command : commands)
        members.push_back(permission_identifier("allow-", command));
    std::ranges::sort(members);
    return members;
}

PermissionCatalog build_catalog() {
    PermissionCatalog catalog;
    // The second column is not yet the full command list for app, webview and window; the loop
    // below adds their remaining commands. For the other groups it is complete, and all of their
    // commands are in the default set.
    const GroupCommands core_groups[] = {
        {"app", kAppDefaults, kAppDefaults},
        {"event", kEvent, kEvent},
        {"image", kImage, kImage},
        {"menu", kMenu, kMenu},
        {"path", kPath, kPath},
        {"resources", kResources, kResources},
        {"tray", kTray, kTray},
        {"webview", kWebviewDefaults, kWebviewDefaults},
        {"window", kWindowDefaults, kWindowDefaults},
    };
    for (const GroupCommands& g : core_groups) {
        // Only the command list receives these extra names. The default set is built from
        // g.defaults alone, so they can be granted by naming their own allow permission but not
        // through "default".
        Names others = g.plugin == "app"       ? kAppOthers
                       : g.plugin == "webview" ? kWebviewOthers
                       : g.plugin == "window"  ? kWindowOthers
                                               : Names{};
        catalog.groups.push_back(
            command_group("core:" + std::string(g.plugin), std::string(g.plugin),
                          sorted_names({g.commands, others}), allow_all(g.defaults)));
    }

    // An umbrella group with one set and no commands or permissions, so its empty plugin name
    // never reaches a command string. Its members must be qualified, because a local name would be
    // looked up in "core" itself. A new core group is not covered by "core:default" until it is
    // added here.
    PermissionGroup core;
    core.key = "core";
    core.sets.push_back({"default",
                         {"core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"}});
    catalog.groups.push_back(std::move(core));

    catalog.groups.push_back(command_group(
        "notification", "notification", sorted_names({kNotification}), allow_all(kNotification)));

    // The default set already names "allow-default-urls", which is appended just below. That order
    // works because sets hold identifiers, not pointers, and are looked up only on resolving.
    PermissionGroup opener =
        command_group("opener", "opener", sorted_names({kOpener}),
                      {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    // Carries URL entries and no commands, so resolving it succeeds but adds nothing to either
    // command list.
    opener.permissions.push_back(
        {"allow-default-urls", {}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}});
    catalog.groups.push_back(std::move(opener));

    catalog.groups.push_back(command_group(
        "updater", "updater", sorted_names({kUpdater}),
        {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
    catalog.groups.push_back(
        command_group("window-state", "window-state", sorted_names({kWindowState}),
                      {"allow-filename", "allow-restore-state", "allow-save-window-state"}));

    // Known by key, but with no permissions or sets: every identifier under it,
    // "single-instance:default" included, resolves to an unknown permission error.
    PermissionGroup single_instance;
    single_instance.key = "single-instance";
    single_instance.plugin = "single-instance";
    catalog.groups.push_back(std::move(single_instance));
    return catalog;
}

// State of one resolve_permissions call. It refers to the catalog without owning it, so the
// catalog must outlive it.
struct Resolver {
    const PermissionCatalog& catalog;
    std::set<std::string> allowed;
    std::set<std::string> denied;
    std::vector<std::string> stack;  // qualified identifiers being expanded, to catch cycles

    // Expands one identifier depth first. A permission adds its commands and ends the branch; a
    // set recurses into its members, with its own group as the context for local names.
    Result<void> resolve(const PermissionGroup* context, std::string_view identifier) {
        const PermissionGroup* group = context;
        std::string_view local = identifier;
        // Splits at the last colon because group keys may contain one: "core:app:allow-version"
        // gives the group "core:app" and the local name "allow-version". Without a colon the
        // context group stays in force.
        if (const std::size_t colon = identifier.rfind(':'); colon != std::string_view::npos) {
            group = catalog.group(identifier.substr(0, colon));
            local = identifier.substr(colon + 1);
        }
        if (group == nullptr)
            return fail("unknown permission `" + std::string(identifier) + "`");
        // Rebuilt from the group key so that a set has one spelling on the stack, whether it was
        // reached by a local or a qualified name.
        const std::string qualified = group->key + ":" + std::string(local);

        // Permissions are tried before sets, so a permission would hide a set of the same name in
        // its group.
        if (const Permission* permission = group->permission(local)) {
            for (const std::string& command : permission->allow) {
                allowed.insert("plugin:" + group->plugin + "|" + command);
            }
            // Allowed and denied commands are gathered independently. A command may end up in
            // both, and no precedence is applied here.
            for (const std::string& command : permission->deny) {
                denied.insert("plugin:" + group->plugin + "|" + command);
            }
            return {};
        }
        const PermissionSet* set = group->set(local);
        if (set == nullptr)
            return fail("unknown permission `" + qualified + "`");
        // Only sets still being expanded are on the stack. Reaching the same set twice along
        // separate branches is therefore no error, and the ordered sets absorb the repeated
        // commands.
        if (std::ranges::find(stack, qualified) != stack.end()) {
            return fail("permission set `" + qualified + "` contains itself");
        }
        stack.push_back(qualified);
        for (const std::string& member : set->members) {
            // Returning early leaves the stack unpopped, which does no harm because
            // resolve_permissions gives up on the first error and drops the Resolver.
            if (auto ok = resolve(group, member); !ok)
                return ok;
        }
        stack.pop_back();
        return {};
    }
};

}  // namespace

// A linear search for the exact identifier; null when absent. The pointer refers into the vector,
// so it holds only while the group lives and its permissions are not changed. The two lookups
// below follow the same rule.
const Permission* PermissionGroup::permission(std::string_view identifier) const {
    for (const Permission& p : permissions) {
        if (p.identifier == identifier)
            return &p;
    }
    return nullptr;
}

const PermissionSet* PermissionGroup::set(std::string_view identifier) const {
    for (const PermissionSet& s : sets) {
        if (s.identifier == identifier)
            return &s;
    }
    return nullptr;
}

const PermissionGroup* PermissionCatalog::group(std::string_view key) const {
    for (const PermissionGroup& g : groups) {
        if (g.key == key)
            return &g;
    }
    return nullptr;
}

const PermissionCatalog& permission_catalog() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static const PermissionCatalog catalog = build_catalog();
    return catalog;
}

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    // Only the command is rewritten; the prefix is kept as given and must bring its own hyphen.
    // "allow-" with "save_window_state" gives "allow-save-window-state".
    for (char c : command)
        id.push_back(c == '_' ? '-' : c);
    return id;
}

Result<ResolvedPermissions> resolve_permissions(const PermissionCatalog& catalog,
                                                std::span<const std::string> identifiers) {
    Resolver resolver{catalog, {}, {}, {}};
    for (const std::string& identifier : identifiers) {
        // A top-level identifier has no surrounding group to supply a context, so a bare
        // "allow-version" is refused here with a clearer message than the Resolver would give.
        if (identifier.find(':') == std::string::npos) {
            return fail("permission `" + identifier + "` names no group");
        }
        if (auto ok = resolver.resolve(nullptr, identifier); !ok)
            return propagate(ok);
    }
    // std::set iterates in order without repeats, which gives the result its sorted, unique lists.
    // An empty input yields two empty lists.
    return ResolvedPermissions{{resolver.allowed.begin(), resolver.allowed.end()},
                               {resolver.denied.begin(), resolver.denied.end()}};
}

}  // namespace vq::config
