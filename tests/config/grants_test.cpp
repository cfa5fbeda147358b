/*
 * Checks which commands a page may call, from the permission catalogue through resolved grants to
 * the decision for a single call. The fixture builds the program's real grants and asks about them
 * by command, page address and labels; the ResolveGrants tests alter a copy of the program's
 * statement to reach cases the real one lacks. The remaining tests cover the catalogue's contents,
 * the expansion of permission sets and the glob matching used for labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/constants.hpp"
#include "config/grants.hpp"
#include "config/label_glob.hpp"
#include "config/local_pages.hpp"

namespace vq::config {
namespace {

// The one origin that counts as local in these tests; pages elsewhere have to match the remote
// pattern.
const LocalOrigin kLocal{kLocalPageScheme, kLocalAssetHost};

// The granted commands, written out independently of the catalogue.
std::set<std::string> expected_granted_commands() {
    // Spelled out by hand so that a change in the catalogue or its default sets shows up as a
    // difference. A command that is granted or withdrawn on purpose has to be changed here as
    // well, along with the total in the test that uses this list.
    const std::pair<const char*, std::vector<const char*>> groups[] = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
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
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    std::set<std::string> commands;
    for (const auto& [group, names] : groups) {
        // Builds full names such as "plugin:app|version". The group has to be part of the name,
        // because several commands share their last part: "new" occurs under image, menu and tray,
        // and would otherwise collapse into one entry of the set.
        for (const char* name : names)
            commands.insert("plugin:" + std::string(group) + "|" + name);
    }
    return commands;
}

class CommandGrantsTest : public ::testing::Test {
  protected:
    // Built anew for each test. The ASSERT stops the test before a failed result is dereferenced.
    void SetUp() override {
        auto built = build_command_grants();
        ASSERT_TRUE(built) << built.error().message;
        grants_ = std::move(*built);
    }

    // Both labels default to "main", the label the program's grants name, so a test that gives
    // only a command and an address varies nothing but the page. A refusal is an empty result, not
    // an empty list.
    bool allowed(std::string_view command, std::string_view url, std::string_view window = "main",
                 std::string_view webview = "main") const {
        return covering_grants(grants_, command, {window, webview, url}, kLocal).has_value();
    }

    CommandGrants grants_;
};

TEST_F(CommandGrantsTest, GrantsExactlyTheDefaultSetsWithTwoEntriesEach) {
    std::set<std::string> granted;
    // Each command carries one entry for local pages and one for remote pages, in that order. The
    // size is asserted first because the checks below index both entries.
    for (const auto& [command, entries] : grants_.allowed) {
        granted.insert(command);
        ASSERT_EQ(entries.size(), 2u) << command;
        EXPECT_EQ(entries[0].origin, GrantOrigin::Local) << command;
        // A local entry has no address pattern; a remote one must have it, and the ASSERT below
        // guards the dereference that follows.
        EXPECT_EQ(entries[0].remote_pattern, nullptr) << command;
        EXPECT_EQ(entries[1].origin, GrantOrigin::Remote) << command;
        ASSERT_NE(entries[1].remote_pattern, nullptr) << command;
        EXPECT_EQ(entries[1].remote_pattern->text(), kRemotePagePattern) << command;
        for (const GrantEntry& entry : entries) {
            // The grant hangs on the window label alone: no webview pattern is present, so a
            // webview's label cannot make a call allowed. An absent scope means that no further
            // limits are attached to the command.
            EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << command;
            EXPECT_TRUE(entry.webview_patterns.empty()) << command;
            EXPECT_FALSE(entry.scope.has_value()) << command;
        }
    }
    // The sum of the hand-written groups: 8 app, 4 event, 5 image, 22 menu, 17 notification, 8
    // path, 1 resources, 12 tray, 4 webview and 28 window. The comparison of the sets then names
    // the differing commands.
    EXPECT_EQ(granted.size(), 109u);
    EXPECT_EQ(granted, expected_granted_commands());
    EXPECT_TRUE(grants_.denied.empty());
}

TEST_F(CommandGrantsTest, ServicePagesAndTheLocalPageMayCallGrantedCommands) {
    const std::string service = "https://" + std::string(kServiceHost);
    // Path, query and fragment are free on both the service host and the local asset host. Port
    // 443 is accepted when written out because it is the default for https, so the address names
    // the same origin. The last four addresses hold characters such as | and { that a strict RFC
    // 3986 parser rejects; a refusal there would cut off ordinary service pages.
    const std::string pages[] = {
        std::string(kDashboardUrl),
        std::string(kDashboardUrl) + "?tab=orders&lang=vi",
        std::string(kDashboardUrl) + "#watchlist",
        std::string(kDashboardUrl) + "?a=1#b",
        service + "/",
        service + ":443/dashboard",
        service + "/dashboard/orders/history",
        "vq-local://vq.localhost/index.html",
        "vq-local://vq.localhost/",
        "vq-local://vq.localhost/dashboard?x=1#y",
        // As the engine reports them: the URL Standard leaves these characters unescaped.
        std::string(kDashboardUrl) + "?pair=FPT|VNM",
        std::string(kDashboardUrl) + "?ids=[1,2]",
        std::string(kDashboardUrl) + "?f={}",
        service + "/chart/VN30^INDEX#range=[1D|1W]",
    };
    for (const std::string& page : pages) {
        // A sample from five groups is enough here, since the test above shows that every granted
        // command carries the same two entries.
        for (const char* command :
             {"plugin:app|version", "plugin:notification|notify", "plugin:notification|get_active",
              "plugin:window|title", "plugin:event|listen", "plugin:path|join"}) {
            EXPECT_TRUE(allowed(command, page)) << command << " from " << page;
        }
    }
}

TEST_F(CommandGrantsTest, OtherPagesAreRefusedEveryCommand) {
    const std::string host(kServiceHost);
    const std::string pages[] = {
        "http://" + host + "/dashboard",
        "https://" + host + ":8443/dashboard",
        "http://" + host + ":443/dashboard",
        "https://partner.example/widget",
        "https://sub." + host + "/dashboard",
        "https://" + host + "./dashboard",
        "https://localhost/dashboard",
        "http://vq.localhost/index.html",
        "https://vq.localhost/index.html",
        "vq-local://vq.localhost:8080/index.html",
        "vq-local://other.localhost/index.html",
        "about:blank",
        "about:srcdoc",
        "data:text/html,<p>x</p>",
        "blob:https://" + host + "/9b1f",
        "https://partner.example\\@" + host + "/dashboard?pair=FPT|VNM",
        "https://partner.example/" + host + "?pair=FPT|VNM",
        "",
    };
    for (const std::string& page : pages) {
        for (const char* command : {"plugin:app|version", "plugin:notification|notify"}) {
            EXPECT_FALSE(allowed(command, page)) << command << " from " << page;
        }
    }
}

TEST_F(CommandGrantsTest, LabelsOtherThanMainAreRefused) {
    const std::string dashboard(kDashboardUrl);
    EXPECT_FALSE(allowed("plugin:app|version", dashboard, "other", "other"));
    // The webview label "main" does not help when the window is called something else, because the
    // grants list window patterns only.
    EXPECT_FALSE(allowed("plugin:app|version", dashboard, "other", "main"));
    EXPECT_FALSE(allowed("plugin:app|version", dashboard, "Main", "Main"));
    // Patterns cover the whole label and respect case: neither a longer label that begins with
    // "main" nor "Main" matches.
    EXPECT_FALSE(allowed("plugin:app|version", dashboard, "main2", "main2"));
    // Local pages are held to the label rule too.
    EXPECT_FALSE(allowed("plugin:app|version", "vq-local://vq.localhost/", "other", "other"));
}

TEST_F(CommandGrantsTest, UngrantedAndUnknownCommandsAreRefusedFromEveryPage) {
    for (const std::string& page :
         {std::string(kDashboardUrl), std::string("vq-local://vq.localhost/")}) {
        // Two kinds of name are mixed here. Some are real commands that the program does not
        // grant, such as the updater's check or the app's exit. Others are near misses of a
        // granted name: a trailing space, another case, a missing prefix or command, or an extra
        // part after a second |. The latter show that names are compared exactly, without trimming
        // or splitting.
        for (const char* command :
             {"plugin:updater|check", "plugin:opener|open_url",
              "plugin:window-state|save_window_state", "plugin:app|exit", "plugin:app|app_hide",
              "plugin:window|set_title", "plugin:webview|create_webview", "plugin:nothing|x",
              "plugin:app|version ", "plugin:APP|version", "plugin:app", "version",
              "plugin:app|version|x"}) {
            EXPECT_FALSE(allowed(command, page)) << command << " from " << page;
        }
    }
}

TEST_F(CommandGrantsTest, CoveringEntriesAreHandedOn) {
    auto remote =
        covering_grants(grants_, "plugin:app|version", {"main", "main", kDashboardUrl}, kLocal);
    ASSERT_TRUE(remote);
    // The command has two entries, yet only the one that fits the calling page is returned. A
    // local entry must not be handed on for a remote page, nor the other way round, since the
    // caller reads an entry's own data.
    ASSERT_EQ(remote->size(), 1u);
    EXPECT_EQ((*remote)[0]->origin, GrantOrigin::Remote);
    auto local = covering_grants(grants_, "plugin:app|version",
                                 {"main", "main", "vq-local://vq.localhost/"}, kLocal);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ((*local)[0]->origin, GrantOrigin::Local);
}

TEST(ResolveGrants, DeniedTableRefusesWhatItCovers) {
    PermissionStatement statement = program_permission_statement();
    // The statement still allows the command through its default set, so this shows that a denial
    // wins over an allowance. The check on "name" shows that it takes away nothing else.
    statement.permissions.push_back("core:app:deny-version");
    auto grants = resolve_grants(permission_catalog(), statement);
    ASSERT_TRUE(grants);
    const CallingPage dashboard{"main", "main", kDashboardUrl};
    EXPECT_FALSE(covering_grants(*grants, "plugin:app|version", dashboard, kLocal));
    EXPECT_TRUE(covering_grants(*grants, "plugin:app|name", dashboard, kLocal));
}

TEST(ResolveGrants, WebviewPatternAloneCoversACall) {
    PermissionStatement statement = program_permission_statement();
    // With no window patterns left, the webview pattern alone decides. The window label "x"
    // matches nothing and the call still passes because "dash-1" fits "dash-*"; the labels "main",
    // which the real statement would accept, are now refused.
    statement.windows = {};
    statement.webviews = {"dash-*"};
    auto grants = resolve_grants(permission_catalog(), statement);
    ASSERT_TRUE(grants);
    EXPECT_TRUE(
        covering_grants(*grants, "plugin:app|version", {"x", "dash-1", kDashboardUrl}, kLocal));
    EXPECT_FALSE(
        covering_grants(*grants, "plugin:app|version", {"main", "main", kDashboardUrl}, kLocal));
}

// Each statement starts from the valid one and spoils a single field, so a failure can come from
// that field alone. Bad entries have to fail the whole resolution rather than be dropped, because
// a dropped entry would silently change what is granted.
TEST(ResolveGrants, BadStatementsFail) {
    PermissionStatement unknown = program_permission_statement();
    unknown.permissions.push_back("core:app:allow-everything");
    EXPECT_FALSE(resolve_grants(permission_catalog(), unknown));
    PermissionStatement bad_pattern = program_permission_statement();
    bad_pattern.remote_urls = {"https://x.example/:id"};
    EXPECT_FALSE(resolve_grants(permission_catalog(), bad_pattern));
    PermissionStatement bad_glob = program_permission_statement();
    bad_glob.windows = {"ma[in"};
    EXPECT_FALSE(resolve_grants(permission_catalog(), bad_glob));
}

TEST(PermissionCatalog, EveryCommandHasAllowAndDeny) {
    const PermissionCatalog& catalog = permission_catalog();
    for (const PermissionGroup& group : catalog.groups) {
        for (const std::string& command : group.commands) {
            std::string kebab = command;
            // Commands use underscores and permission names use hyphens: "is_permission_granted"
            // gives "allow-is-permission-granted" and "deny-is-permission-granted".
            std::ranges::replace(kebab, '_', '-');
            const Permission* allow = group.permission("allow-" + kebab);
            const Permission* deny = group.permission("deny-" + kebab);
            ASSERT_NE(allow, nullptr) << group.key << " " << command;
            ASSERT_NE(deny, nullptr) << group.key << " " << command;
            // The lists hold the command's short name with underscores; the "plugin:" prefix
            // appears only once permissions are resolved.
            EXPECT_EQ(allow->allow, std::vector<std::string>{command});
            EXPECT_EQ(deny->deny, std::vector<std::string>{command});
        }
    }
    // The loops above would pass on an empty catalogue, so a few known entries are looked up by
    // name.
    const PermissionGroup* notification = catalog.group("notification");
    ASSERT_NE(notification, nullptr);
    EXPECT_NE(notification->permission("allow-is-permission-granted"), nullptr);
    const PermissionGroup* window_state = catalog.group("window-state");
    ASSERT_NE(window_state, nullptr);
    EXPECT_NE(window_state->permission("deny-save-window-state"), nullptr);
}

TEST(PermissionCatalog, DefaultSets) {
    const PermissionCatalog& catalog = permission_catalog();
    const PermissionGroup* core = catalog.group("core");
    ASSERT_NE(core, nullptr);
    ASSERT_NE(core->set("default"), nullptr);
    // Members are compared as vectors, so their order counts. The core set is made up of other
    // groups' sets and names them in full, while the sets below list permissions of their own
    // group without a prefix.
    EXPECT_EQ(core->set("default")->members,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));

    const PermissionGroup* opener = catalog.group("opener");
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->set("default")->members,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
    const Permission* urls = opener->permission("allow-default-urls");
    ASSERT_NE(urls, nullptr);
    // A permission may carry no command at all: this one only adds address patterns to the
    // opener's permissions.
    EXPECT_TRUE(urls->allow.empty());
    EXPECT_EQ(urls->allowed_urls,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

    EXPECT_EQ(catalog.group("updater")->set("default")->members,
              (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                        "allow-download-and-install"}));
    EXPECT_EQ(catalog.group("window-state")->set("default")->members,
              (std::vector<std::string>{"allow-filename", "allow-restore-state",
                                        "allow-save-window-state"}));
    // A group with nothing to call is still listed, so looking it up differs from looking up an
    // unknown name.
    const PermissionGroup* single_instance = catalog.group("single-instance");
    ASSERT_NE(single_instance, nullptr);
    EXPECT_TRUE(single_instance->commands.empty());
    EXPECT_TRUE(single_instance->permissions.empty());

    // Ungranted commands exist in the catalogue all the same.
    const PermissionGroup* app = catalog.group("core:app");
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app->permission("allow-exit"), nullptr);
    EXPECT_NE(app->permission("allow-app-hide"), nullptr);
}

TEST(PermissionCatalog, ResolvesSetsAndRefusesUnknownOnes) {
    const PermissionCatalog& catalog = permission_catalog();
    const std::vector<std::string> opener{"opener:default"};
    auto resolved = resolve_permissions(catalog, opener);
    ASSERT_TRUE(resolved);
    // The set has three members but yields two commands, because "allow-default-urls" contributes
    // addresses and no command. Hyphens have become underscores again and the group prefix has
    // been added.
    EXPECT_EQ(
        resolved->allowed_commands,
        (std::vector<std::string>{"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}));
    // A set name without its group cannot be resolved, since many groups have a "default".
    const std::vector<std::string> unqualified{"default"};
    EXPECT_FALSE(resolve_permissions(catalog, unqualified));
    const std::vector<std::string> unknown_group{"nothing:default"};
    EXPECT_FALSE(resolve_permissions(catalog, unknown_group));

    // The group's default set lists itself. Resolution must notice the loop and fail; following
    // members blindly would never end.
    PermissionCatalog looping;
    looping.groups.push_back({"a", "a", {}, {}, {{"default", {"a:default"}}}});
    const std::vector<std::string> a{"a:default"};
    EXPECT_FALSE(resolve_permissions(looping, a));
}

TEST(LabelGlob, Table) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A pattern must match the whole label, with case respected: "main" does not fit "main2", and
    // "a*b*c" needs the final c. The bytes C3 A9 are one character in UTF-8, so "?" takes both.
    // Inside brackets * is literal, ! negates, and a ] placed first is an ordinary member. The
    // unclosed "ma[in" matches nothing.
    const Case cases[] = {
        {"main", "main", true},     {"main", "Main", false},
        {"main", "main2", false},   {"main", "mai", false},
        {"main", "", false},        {"*", "", true},
        {"*", "anything", true},    {"main*", "main-2", true},
        {"*-2", "main-2", true},    {"m?in", "main", true},
        {"m?in", "mn", false},      {"[mn]ain", "nain", true},
        {"[!m]ain", "main", false}, {"[!m]ain", "rain", true},
        {"w[0-9]", "w7", true},     {"w[0-9]", "wx", false},
        {"[*]", "*", true},         {"[*]", "a", false},
        {"?", "\xC3\xA9", true},    {"\xC3\xA9", "\xC3\xA9", true},
        {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},
        {"[]]", "]", true},         {"ma[in", "main", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
    }
    // glob_matches() returns plain false for a malformed pattern, the same as for a mismatch; only
    // is_valid_glob() tells the two apart.
    EXPECT_FALSE(is_valid_glob("ma[in"));
    EXPECT_TRUE(is_valid_glob("main"));
}

}  // namespace
}  // namespace vq::config
