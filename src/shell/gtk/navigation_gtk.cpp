// Reports the web view's navigation events to the window's navigation guard and applies its
// answers. WebKitGTK asks about navigations of the page and of its frames alike and does not say
// which frame asked, so the guard is helped by three engine facilities set up here:
// - content rules compiled from the window's navigation scope stop every top-level document
//   load outside it before its request is made (frames are not touched); nothing loads before
//   the rules are in place;
// - a script in an isolated world of the top-level document hands a click on a link that leaves
//   the scope to the guard (through the window's web-process extension) before the engine
//   navigates: for link clicks the engine connects to the target while it starts the
//   navigation, before the content rules apply. The same world reports each navigation the
//   top-level document starts itself;
// - the engine's navigation events, which tell a document only about navigations that it (or a
//   document of its origin) starts, so that a load nobody asked for is known as a frame's.
// The user's clicks and the user's own Back, Forward and Reload are reported as they happen.

#include "shell/gtk/navigation_gtk.hpp"

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "core/embedded.hpp"
#include "core/fatal.hpp"
#include "shell/gtk/engine_recovery_gtk.hpp"
#include "shell/gtk/navigation_syntax.hpp"
#include "shell/gtk/page_channel_names.hpp"
#include "shell/gtk/partner_rules.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> navigation_link_leaving_js,
    navigation_page_navigations_js, navigation_history_steps_js;
}  // namespace vq::embedded

namespace vq::shell::gtk {

namespace {

constexpr const char* kRuleListName = "top-level-pages";
// The mouse's back and forward buttons.
constexpr guint kMouseBackButton = 8;
constexpr guint kMouseForwardButton = 9;
// The engine's navigation events (see the top of this file).
constexpr const char* kNavigationEventsFeature = "NavigationAPI";

NavigationGuard::Clock::time_point now() {
    return NavigationGuard::Clock::now();
}

std::string_view text_of(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void record_users_command(gpointer web_view, WebKitBackForwardListItem* item);

// Loads uri in the web view at once, as the program's own navigation; the rules are in place.
void load_now_for_the_program(NavigationGuardState& state, const char* uri) {
    // Told to the guard as the engine will name the load's request, which is how it is judged.
    WebKitURIRequest* request = webkit_uri_request_new(uri);
    state.guard.program_asks(text_of(webkit_uri_request_get_uri(request)), now());
    webkit_web_view_load_request(state.window->web_view, request);
    g_object_unref(request);
}

// The local page's retry: the page shown (the local page) replaces itself with the address, so
// that the local page leaves no entry in the window's history.
void replace_shown_page(NavigationGuardState& state, const std::string& address) {
    state.guard.program_asks(address, now());
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "address", "s", address.c_str());
    webkit_web_view_call_async_javascript_function(
        state.window->web_view, "location.replace(address);", -1, g_variant_dict_end(&arguments),
        state.window->message_world.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// Does what an answer says beyond the engine's own decision, once that is answered: loads
// another address in the window, replaces the page shown, hands an address to the desktop.
void apply_answer(NavigationGuardState& state, const NavigationAnswer& answer) {
    if (!answer.load_instead.empty())
        load_when_rules_are_in_place(*state.window, answer.load_instead);
    if (!answer.replace_page.empty())
        replace_shown_page(state, answer.replace_page);
    if (!answer.hand_to_desktop.empty() && state.window->events.hand_to_desktop)
        state.window->events.hand_to_desktop(answer.hand_to_desktop);
}

// Asks the guard; the load under way is stopped at once when the answer says so.
NavigationAnswer decide(NavigationGuardState& state, const NavigationRequest& request) {
    const NavigationAnswer answer = state.guard.decide(request, now());
    if (answer.stop_load) {
        state.load_stopped_by_program = true;
        webkit_web_view_stop_loading(state.window->web_view);
    }
    return answer;
}

// Answers a policy decision: TRUE once it is answered, FALSE for the engine to go on.
gboolean apply_to_decision(const NavigationAnswer& answer, WebKitPolicyDecision* decision) {
    if (answer.verdict == Verdict::Proceed)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

NavigationRequest new_window_request(WebKitNavigationAction* action) {
    return {.event = NavigationEvent::NewWindow,
            .target = text_of(request_uri(action)),
            .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE};
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const NavigationRequest request{
                .event = NavigationEvent::Navigation,
                .target = text_of(request_uri(action)),
                .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                .redirect = webkit_navigation_action_is_redirect(action) != FALSE};
            const NavigationAnswer answer = decide(state, request);
            const gboolean answered = apply_to_decision(answer, decision);
            apply_answer(state, answer);
            return answered;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            webkit_policy_decision_ignore(decision);
            apply_answer(state, decide(state, new_window_request(action)));
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            const NavigationRequest request{
                .event = NavigationEvent::Response,
                .target = text_of(webkit_uri_response_get_uri(response)),
                .main_frame = webkit_response_policy_decision_is_main_frame_main_resource(
                                  response_decision) != FALSE};
            const NavigationAnswer answer = decide(state, request);
            if (request.main_frame) {
                state.load_response_status = webkit_uri_response_get_status_code(response);
                if (answer.verdict != Verdict::Proceed)
                    state.load_stopped_by_program = true;
            }
            const gboolean answered = apply_to_decision(answer, decision);
            apply_answer(state, answer);
            return answered;
        }
        default:
            return FALSE;
    }
}

// Pages cannot open a second window; requests that reach this point take the same route.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    apply_answer(state, decide(state, new_window_request(action)));
    return nullptr;
}

static_assert(engine_error_code::kNetworkCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(engine_error_code::kPolicyCannotShowMimeType ==
              WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE);
static_assert(engine_error_code::kPolicyCannotShowUri == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
static_assert(engine_error_code::kPolicyFrameLoadInterrupted ==
              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
static_assert(engine_error_code::kPolicyCannotUseRestrictedPort ==
              WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);

// The engine's error as it came; what it means is for the portable classification.
std::optional<EngineError> engine_error_of(const GError* error) {
    if (error == nullptr)
        return std::nullopt;
    EngineErrorDomain domain = EngineErrorDomain::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        domain = EngineErrorDomain::Network;
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        domain = EngineErrorDomain::Policy;
    } else if (error->domain == WEBKIT_PLUGIN_ERROR) {
        domain = EngineErrorDomain::Plugin;
    } else if (error->domain == WEBKIT_DOWNLOAD_ERROR) {
        domain = EngineErrorDomain::Download;
    } else if (error->domain == G_TLS_ERROR) {
        domain = EngineErrorDomain::Tls;
    }
    return EngineError{domain, error->code};
}

// A top-level load that failed before it showed anything: the page stays without the engine's
// error page, the engine's error page shows, or the recovery rules answer for the window's own
// page (the local fallback page when the service does not answer).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error,
                        gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    const LoadFailure failure =
        classify_load_failure({.error = engine_error_of(error),
                               .main_frame = true,
                               .stopped_by_program = state.load_stopped_by_program,
                               .response_status = static_cast<int>(state.load_response_status)});
    const NavigationAnswer answer = decide(
        state,
        {.event = NavigationEvent::LoadFailed, .target = text_of(failing_uri), .failure = failure});
    apply_answer(state, answer);
    switch (answer.verdict) {
        case Verdict::Proceed:
            return FALSE;
        case Verdict::Cancel:
            return TRUE;
        case Verdict::Recover:
            return show_failed_own_page(*state.window, *answer.failed_page, failure);
    }
    return TRUE;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    const NavigationAnswer answer =
        decide(state, {.event = NavigationEvent::Login,
                       .target = text_of(webkit_authentication_request_get_host(request)),
                       .for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE});
    if (answer.verdict == Verdict::Proceed)
        return FALSE;  // the engine asks the user
    // Goes on without credentials: the host's own refusal page shows, no prompt, no password.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

// The engine's file dialog, only for a pick of the service page's own.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    if (decide(state, {.event = NavigationEvent::FilePick}).verdict == Verdict::Proceed)
        return FALSE;
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

// The navigation world's messages (see page_channel_names.hpp): a link leaving the scope, a
// navigation the top-level document starts, a click of the user's in that document.
gboolean on_page_message(WebKitWebView* web_view, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    const bool leaving = g_strcmp0(name, page_channel::kLinkLeaving) == 0;
    const bool clicked = g_strcmp0(name, page_channel::kClicked) == 0;
    if (!leaving && !clicked && g_strcmp0(name, page_channel::kNavigating) != 0)
        return FALSE;
    auto* state = guard_of(web_view);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (state == nullptr || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_channel::kAddressType))) {
        return TRUE;
    }
    const char* address = nullptr;
    g_variant_get(parameters, "(&s)", &address);
    if (leaving) {
        apply_answer(*state, decide(*state, {.event = NavigationEvent::LinkLeaving,
                                             .target = text_of(address)}));
    } else if (clicked) {
        state->guard.page_clicked(text_of(address), now());
    } else {
        state->guard.page_announced(text_of(address), now());
    }
    return TRUE;
}

// Steps back or forward through the window's history as the user's own command.
void step_for_the_user(WebKitWebView* web_view, bool back) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(web_view);
    WebKitBackForwardListItem* item = back ? webkit_back_forward_list_get_back_item(history)
                                           : webkit_back_forward_list_get_forward_item(history);
    if (item == nullptr)
        return;
    record_users_command(web_view, item);
    if (back) {
        webkit_web_view_go_back(web_view);
    } else {
        webkit_web_view_go_forward(web_view);
    }
}

// A press of a mouse button anywhere in the web view, frames included: the user's own click.
// The mouse's back and forward buttons step through the window's history, as in a browser; the
// engine leaves them to the program.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    static_cast<NavigationGuardState*>(data)->guard.user_clicked(now());
    if (event->button != kMouseBackButton && event->button != kMouseForwardButton)
        return FALSE;
    step_for_the_user(WEBKIT_WEB_VIEW(widget), event->button == kMouseBackButton);
    return TRUE;
}

// Keys that follow a link or press a button count as clicks too.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_space:
            static_cast<NavigationGuardState*>(data)->guard.user_clicked(now());
            break;
        default:
            break;
    }
    return FALSE;
}

// The user's Back, Forward and Reload in the page's menu are the program's navigations too.
void record_users_command(gpointer web_view, WebKitBackForwardListItem* item) {
    auto* state = guard_of(web_view);
    if (state == nullptr)
        return;
    // No item: the page shown.
    const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    state->guard.program_asks(text_of(uri), now());
}

void on_menu_back(GSimpleAction*, GVariant*, gpointer web_view) {
    record_users_command(
        web_view, webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(
                      static_cast<WebKitWebView*>(web_view))));
}

void on_menu_forward(GSimpleAction*, GVariant*, gpointer web_view) {
    record_users_command(
        web_view, webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(
                      static_cast<WebKitWebView*>(web_view))));
}

void on_menu_reload(GSimpleAction*, GVariant*, gpointer web_view) {
    record_users_command(web_view, nullptr);
}

gboolean on_context_menu(WebKitWebView* web_view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
    for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr;
         entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        GCallback recorder = nullptr;
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
                recorder = G_CALLBACK(on_menu_back);
                break;
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
                recorder = G_CALLBACK(on_menu_forward);
                break;
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                recorder = G_CALLBACK(on_menu_reload);
                break;
            default:
                break;
        }
        GAction* action = webkit_context_menu_item_get_gaction(item);
        // The engine performs the command through the page, so it reaches the guard after this.
        if (recorder != nullptr && action != nullptr)
            g_signal_connect_object(action, "activate", recorder, web_view,
                                    static_cast<GConnectFlags>(0));
    }
    return FALSE;
}

// True when the engine has the feature and it is now on.
bool enable_navigation_events(WebKitWebView* web_view) {
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool enabled = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), kNavigationEventsFeature) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            enabled = true;
        }
    }
    webkit_feature_list_unref(features);
    return enabled;
}

// Stops a top-level load that a frame started before it replaces the page. When the engine
// reports the start, the web view still shows the old address for a load that the page (or a
// frame) started: the load is judged by its first request, or by the new address if that is
// told first, and at the latest by its response.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto& state = *static_cast<NavigationGuardState*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            state.load_stopped_by_program = false;
            state.load_response_status = 0;
            decide(state, {.event = NavigationEvent::LoadStarted});
            break;
        case WEBKIT_LOAD_COMMITTED:
            decide(state, {.event = NavigationEvent::LoadCommitted,
                           .target = text_of(webkit_web_view_get_uri(web_view))});
            break;
        default:
            break;
    }
}

// The main frame's first request names the address the load was started for.
void on_resource_load_started(WebKitWebView* web_view, WebKitWebResource* resource,
                              WebKitURIRequest* request, gpointer data) {
    if (resource != webkit_web_view_get_main_resource(web_view))
        return;
    decide(*static_cast<NavigationGuardState*>(data),
           {.event = NavigationEvent::LoadTarget,
            .target = text_of(webkit_uri_request_get_uri(request)),
            .main_frame = true});
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    if (!webkit_web_view_is_loading(web_view))
        return;
    decide(*static_cast<NavigationGuardState*>(data),
           {.event = NavigationEvent::LoadTarget,
            .target = text_of(webkit_web_view_get_uri(web_view)),
            .main_frame = true});
}

// world: a named isolated world, or nullptr for the page's own.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The link-click and page-navigation scripts, in the program's isolated world, where the
// window's extension gives the top-level document the functions that reach the window; the
// history script in the page's own world.
void add_navigation_scripts(WebKitUserContentManager* content, const NavigationScope& scope,
                            const std::string& world) {
    add_script(content, scope.fill_in(embedded_text(embedded::navigation_link_leaving_js)),
               world.c_str());
    add_script(content, embedded_text(embedded::navigation_page_navigations_js), world.c_str());
    // The page's own world: it watches the document's own history object.
    add_script(content, embedded_text(embedded::navigation_history_steps_js), nullptr);
}

void install_navigation_scripts(NativeWindow& window, const NavigationScope& scope) {
    g_signal_connect(window.web_view, "user-message-received", G_CALLBACK(on_page_message),
                     nullptr);
    add_navigation_scripts(window.content, scope, window.message_world);
}

struct RuleInstall {
    WebKitWebView* web_view;
};

void on_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
    auto* install = static_cast<RuleInstall*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (filter == nullptr) {
        // Without the rules a foreign page's request would leave before any check: the window
        // never loads anything without them.
        const std::string reason = std::string("the navigation rules could not be compiled: ") +
                                   (error ? error->message : "unknown error");
        fatal_at_start(reason);
    }
    webkit_user_content_manager_add_filter(
        webkit_web_view_get_user_content_manager(install->web_view), filter);
    webkit_user_content_filter_unref(filter);
    if (auto* guard = guard_of(install->web_view)) {
        guard->rules_in_place = true;
        if (!guard->pending_load.empty()) {
            load_now_for_the_program(*guard, guard->pending_load.c_str());
            guard->pending_load.clear();
        }
    }
    g_object_unref(install->web_view);
    delete install;
}

// The navigation rules, and with them what frames of other sites may not ask for: one list, in
// place before anything loads.
std::string all_content_rules(const NavigationScope& scope) {
    nlohmann::json rules = nlohmann::json::parse(top_frame_content_rules(scope));
    for (auto& rule : nlohmann::json::parse(partner_request_rules()))
        rules.push_back(std::move(rule));
    return rules.dump();
}

void install_content_rules(WebKitWebView* web_view, const NavigationScope& scope) {
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(web_view));
    const char* base = webkit_website_data_manager_get_base_data_directory(data);
    gchar* folder = g_build_filename(base ? base : g_get_user_data_dir(), "content-rules", nullptr);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
    g_free(folder);
    const std::string rules = all_content_rules(scope);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store, kRuleListName, source, nullptr, on_rules_compiled,
                                          new RuleInstall{WEBKIT_WEB_VIEW(g_object_ref(web_view))});
    g_bytes_unref(source);
    g_object_unref(store);
}

}  // namespace

void attach_navigation_handler(NativeWindow& window) {
    WebKitWebView* view = window.web_view;
    auto* guard = new NavigationGuardState{.window = &window,
                                           .guard = NavigationGuard(window.navigation_scope)};
    g_object_set_data_full(G_OBJECT(view), kNavigationGuardKey, guard, [](gpointer state) {
        delete static_cast<NavigationGuardState*>(state);
    });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
    g_signal_connect(view, "create", G_CALLBACK(on_create), guard);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), guard);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), guard);
    guard->rules_in_place = !window.navigation_scope;
    if (const auto& scope = window.navigation_scope) {
        guard->guard.set_announcements_work(enable_navigation_events(view));
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
        g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), guard);
        g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                         guard);
        g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        install_content_rules(view, *scope);
        install_navigation_scripts(window, *scope);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), guard);
        g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), guard);
        g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), guard);
    }
    attach_download_guard(view);
}

void load_when_rules_are_in_place(NativeWindow& window, std::string uri) {
    auto* guard = guard_of(window.web_view);
    if (guard == nullptr) {
        webkit_web_view_load_uri(window.web_view, uri.c_str());
    } else if (!guard->rules_in_place) {
        guard->pending_load = std::move(uri);
    } else {
        load_now_for_the_program(*guard, uri.c_str());
    }
}

void load_for_the_program(WebKitWebView* web_view, const std::string& uri) {
    auto* guard = guard_of(web_view);
    if (guard == nullptr) {
        webkit_web_view_load_uri(web_view, uri.c_str());
        return;
    }
    load_when_rules_are_in_place(*guard->window, uri);
}

void show_local_page(WebKitWebView* web_view, const std::string& address,
                     const std::string& failed_page) {
    if (auto* state = guard_of(web_view))
        state->guard.program_shows_local_page(failed_page);
    load_for_the_program(web_view, address);
}

std::string local_page_stands_for(WebKitWebView* web_view) {
    auto* state = guard_of(web_view);
    return state != nullptr ? state->guard.local_page_stands_for() : std::string();
}

void reload_for_the_program(WebKitWebView* web_view, bool bypass_cache) {
    if (auto* state = guard_of(web_view))
        state->guard.program_asks({}, now());
    if (bypass_cache) {
        webkit_web_view_reload_bypass_cache(web_view);
    } else {
        webkit_web_view_reload(web_view);
    }
}

void add_navigation_scripts(NativeWindow& window) {
    if (window.navigation_scope)
        add_navigation_scripts(window.content, *window.navigation_scope, window.message_world);
}

}  // namespace vq::shell::gtk
