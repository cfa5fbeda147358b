// Every top-level navigation passes the window's navigation handler before anything of the
// target is requested. WebKitGTK asks about navigations of the page and of its frames alike and
// does not say which frame asked, so the decision is split:
// - http(s) pages: content rules compiled from the window's navigation scope stop every
//   top-level document load outside it before its request is made (frames are not touched).
//   The same rules stop top-level about:, data:, view-source: and foreign blob: or local pages,
//   and load the service host over https only. Nothing loads before the rules are in place.
//   The stopped load fails with the content-rule error; the page stays, with no error page, and
//   the address is handed over when the top-level document itself asked for it, or when the
//   navigation carried a click of the user's that no other hand-over used. A frame that was
//   clicked once cannot hand addresses over later: the engine lets it navigate the top for good.
//   The main frame's response is checked again as a second line (redirects).
// - other schemes are decided when the navigation is asked for; what the handler would hand to
//   the desktop is handed over only when a user's click asked for it, so no frame launches a
//   program on its own.
// - a click on a link of the top-level document to a page outside the scope is handed over from
//   a script in an isolated world before the engine navigates: for link clicks the engine
//   connects to the target while it starts the navigation, before the content rules apply.
//   The same script reports each navigation the top-level document starts itself.
// - a top-level load that neither the top-level document nor the program (the user's Back,
//   Forward and Reload included) asked for was started by a frame: it is stopped at its first
//   request and refused at its response, even when it loads the page shown again or steps
//   through the window's history (a frame's history is the window's). A step back or forward
//   counts as the document's own only when its own history object was asked for it.
// - about: pages (but a frame's srcdoc) never load by navigation: they load before any check.
// - new-window requests only ever load an http(s) page that stays, in this window.
// - only the service host may ask for a login.

#include "shell/gtk/navigation_gtk.hpp"

#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "config/url_reading.hpp"
#include "core/fatal.hpp"
#include "shell/gtk/engine_recovery_gtk.hpp"

namespace vq::shell::gtk {

namespace {

// The engine's error code for a load stopped by content rules (policy error domain).
constexpr int kBlockedByContentRules = 104;
// How long a refused redirect is remembered for the failed load that follows it.
constexpr std::chrono::seconds kRedirectMemory{5};
constexpr const char* kRuleListName = "top-level-pages";
constexpr const char* kLinkWorld = "vq-navigation";
constexpr const char* kLinkHandler = "vqLeave";
constexpr const char* kAnnounceHandler = "vqNavigating";
// The mouse buttons the engine takes for back and forward.
constexpr guint kMouseBackButton = 8;
constexpr guint kMouseForwardButton = 9;
// The engine's navigation events, which tell a document about navigations that it (or a
// document of its origin) starts, and never about those a foreign frame starts.
constexpr const char* kNavigationEventsFeature = "NavigationAPI";

// Runs in the top-level document only, in a world of its own that page scripts cannot reach.
// A plain click on a link that would take the page out of the scope is cancelled here and its
// address sent to the window, after the page's own handlers had their say.
constexpr std::string_view kLinkScript = R"JS((function () {
  var scope = __SCOPE__;
  function keeps(u) {
    if (u.protocol !== "http:" && u.protocol !== "https:") return true;
    if (scope.hosts.indexOf(u.hostname) < 0) return false;
    return !(scope.prefix && u.pathname.indexOf(scope.prefix) === 0);
  }
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey ||
        e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length && !link; i++) {
      var n = path[i];
      if (n && (n.localName === "a" || n.localName === "area") && n.hasAttribute("href"))
        link = n;
    }
    if (!link || link.hasAttribute("download")) return;
    var target = (link.getAttribute("target") || "").toLowerCase();
    if (target && target !== "_self" && target !== "_top" && target !== "_parent") return;
    var u;
    try { u = new URL(link.href); } catch (_) { return; }
    if (keeps(u)) return;
    e.preventDefault();
    window.webkit.messageHandlers.vqLeave.postMessage(u.href);
  }, false);
})();)JS";

// Runs in the top-level document, in the same isolated world: reports each navigation of the
// window that the document (or a document of its origin) starts. The engine tells the document
// about every step back or forward in the window's history, also one that a frame takes (its
// own history is the window's), so such a step is reported only right after the document's own
// history object was asked for it.
constexpr std::string_view kAnnounceScript = R"JS((function () {
  if (!window.navigation) return;
  var handler = window.webkit.messageHandlers.vqNavigating;
  var ownStepAt = -Infinity;
  document.addEventListener("vq-history-step", function () { ownStepAt = performance.now(); },
                            true);
  window.navigation.addEventListener("navigate", function (e) {
    if (!e.isTrusted || !e.destination || e.hashChange) return;
    if (e.navigationType === "traverse") {
      if (performance.now() - ownStepAt > 2000) return;
      ownStepAt = -Infinity;
    }
    handler.postMessage(e.destination.url);
  });
})();)JS";

// Runs in the top-level document's own world, before its scripts: tells the script above when
// the document itself asks its history to go back or forward. Frames of other origins cannot
// reach this document, so they cannot say so.
constexpr std::string_view kHistoryStepScript = R"JS((function () {
  var history = History.prototype;
  ["back", "forward", "go"].forEach(function (name) {
    var step = history[name];
    Object.defineProperty(history, name, {
      configurable: true, writable: true,
      value: function () {
        document.dispatchEvent(new Event("vq-history-step"));
        return step.apply(this, arguments);
      }
    });
  });
})();)JS";

bool is_web_scheme(const boost::urls::url_view& url) {
    const auto scheme = url.scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

Result<boost::urls::url> parse_target(const char* uri) {
    return config::read_url(uri == nullptr ? "" : uri);
}

// Unparsable targets are refused: the handler only ever sees well-formed addresses.
bool allowed(const NativeWindow& window, const Result<boost::urls::url>& target) {
    if (!target)
        return false;
    const auto& handler = window.events.decide_navigation;
    return !handler || handler(*target);
}

bool stays(const NativeWindow& window, const Result<boost::urls::url>& target) {
    if (!target)
        return false;
    const auto& scope = window.navigation_scope;
    if (scope && scope->stays_in_window)
        return scope->stays_in_window(*target);
    return true;
}

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void judge_started_load(WebKitWebView* web_view, NavigationGuardState& guard,
                        std::string_view target);
void record_users_command(gpointer web_view, WebKitBackForwardListItem* item);

// Loads uri in the web view as the program's own navigation.
void load_for_the_program(NavigationGuardState& guard, const char* uri) {
    // Recorded as the engine will name the load's request, which is how it is judged.
    WebKitURIRequest* request = webkit_uri_request_new(uri);
    guard.asked_by_page.record(webkit_uri_request_get_uri(request), true, GestureLog::Clock::now());
    webkit_web_view_load_request(guard.window->web_view, request);
    g_object_unref(request);
}

// A navigation to an address outside http(s), of the page or of any frame.
gboolean decide_other_scheme(NavigationGuardState& guard, WebKitPolicyDecision* decision,
                             WebKitNavigationAction* action,
                             const Result<boost::urls::url>& target) {
    auto& window = *guard.window;
    if (!window.navigation_scope) {
        if (allowed(window, target))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    switch (route_other_scheme(stays(window, target),
                               webkit_navigation_action_is_user_gesture(action))) {
        case Route::Proceed:
            // about:blank loads at once, before a started top-level load could be stopped, and
            // nothing tells whether the top or a frame is asked to show it.
            if (!target || !blank_page_goes_ahead(*target))
                break;
            return FALSE;
        case Route::HandOver:
            if (guard.clicks.spend(GestureLog::Clock::now()))
                (void)allowed(window, target);
            break;
        case Route::Refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void route_new_window(NavigationGuardState& guard, WebKitNavigationAction* action) {
    auto& window = *guard.window;
    const char* uri = request_uri(action);
    const auto target = parse_target(uri);
    if (!target)
        return;
    const bool web = is_web_scheme(*target);
    const Route route =
        window.navigation_scope
            ? shell::route_new_window(web, stays(window, target),
                                      webkit_navigation_action_is_user_gesture(action))
            : (web && stays(window, target) ? Route::Proceed : Route::Refuse);
    switch (route) {
        case Route::Proceed:
            if (allowed(window, target))
                load_for_the_program(guard, uri);
            break;
        case Route::HandOver:
            if (guard.clicks.spend(GestureLog::Clock::now()))
                (void)allowed(window, target);
            break;
        case Route::Refuse:
            break;
    }
}

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    auto& window = *guard.window;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            const auto now = GestureLog::Clock::now();
            guard.gestures.record(uri ? uri : "", webkit_navigation_action_is_user_gesture(action),
                                  now);
            const auto target = parse_target(uri);
            if (target && is_web_scheme(*target)) {
                if (webkit_navigation_action_is_redirect(action) && !stays(window, target)) {
                    guard.refused_redirect = uri;
                    guard.refused_redirect_at = now;
                }
                // Top-level pages are held to the content rules; frames are not judged.
                return FALSE;
            }
            return decide_other_scheme(guard, decision, action, target);
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            webkit_policy_decision_ignore(decision);
            route_new_window(guard, action);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                return FALSE;
            }
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            // A load that a frame started never shows: it is stopped here, before it replaces
            // the page (on a fast connection it may have answered before a stop could reach it).
            const char* answered = webkit_uri_response_get_uri(response);
            if (!guard.started_load_judged)
                judge_started_load(web_view, guard, answered != nullptr ? answered : "");
            if (!guard.started_load_goes_on || !allowed(window, parse_target(answered))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// Pages cannot open a second window; requests that reach this point take the same route.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    route_new_window(*static_cast<NavigationGuardState*>(data), action);
    return nullptr;
}

// A top-level load that failed before it showed anything. One that the content rules stopped,
// or one to an address the window does not keep, leaves the page where it is, without the
// engine's error page; its address is handed over as hand_over_stopped_page says. Failures of
// the window's own pages are answered by the recovery rules (the local fallback page when the
// service does not answer).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error,
                        gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    auto& window = *guard.window;
    const bool policy_error = error != nullptr && error->domain == WEBKIT_POLICY_ERROR;
    const bool blocked = policy_error && error->code == kBlockedByContentRules;

    const auto now = GestureLog::Clock::now();
    const std::string asked_for = failing_uri ? failing_uri : "";
    auto target = parse_target(failing_uri);
    if (blocked && stays(window, target)) {
        // The load started on a page the window keeps and was redirected out of it.
        const bool recent = GestureLog::Clock::now() - guard.refused_redirect_at <= kRedirectMemory;
        if (guard.refused_redirect.empty() || !recent)
            return TRUE;
        target = parse_target(guard.refused_redirect.c_str());
        guard.refused_redirect.clear();
    }
    if (!target)
        return FALSE;
    if (stays(window, target))
        return show_failed_own_page(window, *target, error);
    // An interruption by a policy decision or a cancellation follows a decision already taken
    // (and already handed over); anything else (no such host, a refused connection, a bad
    // certificate, a port the engine will not use) never showed the page, so it goes out now.
    const bool decided =
        error != nullptr &&
        ((policy_error &&
          error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED));
    if (!decided) {
        // The page's ask was used up when the load started.
        const bool by_page = guard.asked_by_page.take_gesture(asked_for, now) ||
                             (!asked_for.empty() && asked_for == guard.started_load_asked_for);
        guard.started_load_asked_for.clear();
        const bool clicked = guard.gestures.take_gesture(asked_for, now);
        if (hand_over_stopped_page(by_page, clicked, guard.clicks, now))
            (void)allowed(window, target);
    }
    return TRUE;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    const auto& scope = static_cast<NavigationGuardState*>(data)->window->navigation_scope;
    const char* host = webkit_authentication_request_get_host(request);
    if (authentication_allowed(host ? host : "",
                               webkit_authentication_request_is_for_proxy(request),
                               scope->service_host)) {
        return FALSE;  // the engine asks the user
    }
    // Goes on without credentials: the host's own refusal page shows, no prompt, no password.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

gboolean on_link_leaving(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto* web_view = static_cast<WebKitWebView*>(data);
    auto* guard = guard_of(web_view);
    if (guard != nullptr && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        const std::string uri = text ? text : "";
        g_free(text);
        const auto target = parse_target(uri.c_str());
        // The script and the handler agree on what stays; should they not, the page loads.
        if (stays(*guard->window, target)) {
            load_for_the_program(*guard, uri.c_str());
        } else {
            (void)allowed(*guard->window, target);
        }
    }
    JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    return TRUE;
}

void on_navigation_announced(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer web_view) {
    auto* guard = guard_of(web_view);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (guard != nullptr && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        guard->asked_by_page.record(text ? text : "", true, GestureLog::Clock::now());
        g_free(text);
    }
}

// A press of a mouse button anywhere in the web view, frames included: the user's own click.
// The back and forward buttons step through the window's history as the user's commands.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    static_cast<NavigationGuardState*>(data)->clicks.clicked(GestureLog::Clock::now());
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(WEBKIT_WEB_VIEW(widget));
    if (event->button == kMouseBackButton)
        record_users_command(widget, webkit_back_forward_list_get_back_item(history));
    if (event->button == kMouseForwardButton)
        record_users_command(widget, webkit_back_forward_list_get_forward_item(history));
    return FALSE;
}

// Keys that follow a link or press a button count as clicks too.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_space:
            static_cast<NavigationGuardState*>(data)->clicks.clicked(GestureLog::Clock::now());
            break;
        default:
            break;
    }
    return FALSE;
}

// The user's Back, Forward and Reload in the page's menu are the program's navigations too.
void record_users_command(gpointer web_view, WebKitBackForwardListItem* item) {
    auto* guard = guard_of(web_view);
    if (guard == nullptr)
        return;
    const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    guard->asked_by_page.record(uri != nullptr ? uri : guard->shown_page, true,
                                GestureLog::Clock::now());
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

// Decides whether the top-level load under way, to target, may replace the page shown, and
// stops it when not.
void judge_started_load(WebKitWebView* web_view, NavigationGuardState& guard,
                        std::string_view target) {
    guard.started_load_judged = true;
    guard.started_load_goes_on =
        top_level_load_goes_on(target, guard.asked_by_page, GestureLog::Clock::now(),
                               guard.window->navigation_scope->local_pages_prefix);
    guard.started_load_asked_for = guard.started_load_goes_on ? std::string(target) : "";
    if (!guard.started_load_goes_on)
        webkit_web_view_stop_loading(web_view);
}

// Stops a top-level load that a frame started before it replaces the page. When the engine
// reports the start, the web view still shows the old address for a load that the page (or a
// frame) started: the load is judged by its first request, or by the new address if that is
// told first, and at the latest by its response.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            guard.started_load_judged = !guard.announcements_work;
            guard.started_load_goes_on = true;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(web_view);
            guard.shown_page = uri ? uri : "";
            guard.started_load_judged = true;
            break;
        }
        default:
            break;
    }
}

// The main frame's first request names the address the load was started for.
void on_resource_load_started(WebKitWebView* web_view, WebKitWebResource* resource,
                              WebKitURIRequest* request, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    if (guard.started_load_judged || resource != webkit_web_view_get_main_resource(web_view))
        return;
    const char* uri = webkit_uri_request_get_uri(request);
    judge_started_load(web_view, guard, uri != nullptr ? uri : "");
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    if (guard.started_load_judged || !webkit_web_view_is_loading(web_view))
        return;
    const char* uri = webkit_web_view_get_uri(web_view);
    judge_started_load(web_view, guard, uri != nullptr ? uri : "");
}

// The link script with the scope filled in.
std::string link_script_for(const NavigationScope& scope) {
    nlohmann::json hosts = nlohmann::json::array();
    for (const std::string& host : scope.window_hosts)
        hosts.push_back(host);
    const std::string scope_json =
        nlohmann::json{{"hosts", hosts}, {"prefix", scope.leaving_path_prefix}}.dump();
    std::string source(kLinkScript);
    source.replace(source.find("__SCOPE__"), std::string_view("__SCOPE__").size(), scope_json);
    return source;
}

void add_link_script(WebKitUserContentManager* content, const NavigationScope& scope) {
    const std::string source = link_script_for(scope);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kLinkWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    WebKitUserScript* announce = webkit_user_script_new_for_world(
        std::string(kAnnounceScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kLinkWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, announce);
    webkit_user_script_unref(announce);
    WebKitUserScript* history_step = webkit_user_script_new(
        std::string(kHistoryStepScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, history_step);
    webkit_user_script_unref(history_step);
}

void install_link_script(WebKitWebView* web_view, const NavigationScope& scope) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
    g_signal_connect_object(
        content, (std::string("script-message-with-reply-received::") + kLinkHandler).c_str(),
        G_CALLBACK(on_link_leaving), web_view, static_cast<GConnectFlags>(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kLinkHandler,
                                                                           kLinkWorld);
    g_signal_connect_object(
        content, (std::string("script-message-received::") + kAnnounceHandler).c_str(),
        G_CALLBACK(on_navigation_announced), web_view, static_cast<GConnectFlags>(0));
    webkit_user_content_manager_register_script_message_handler_in_world(content, kAnnounceHandler,
                                                                         kLinkWorld);
    add_link_script(content, scope);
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
            load_for_the_program(*guard, guard->pending_load.c_str());
            guard->pending_load.clear();
        }
    }
    g_object_unref(install->web_view);
    delete install;
}

void install_content_rules(WebKitWebView* web_view, const NavigationScope& scope) {
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(web_view));
    const char* base = webkit_website_data_manager_get_base_data_directory(data);
    gchar* folder = g_build_filename(base ? base : g_get_user_data_dir(), "content-rules", nullptr);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
    g_free(folder);
    const std::string rules = top_frame_content_rules(scope);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store, kRuleListName, source, nullptr, on_rules_compiled,
                                          new RuleInstall{WEBKIT_WEB_VIEW(g_object_ref(web_view))});
    g_bytes_unref(source);
    g_object_unref(store);
}

}  // namespace

void attach_navigation_handler(NativeWindow& window) {
    WebKitWebView* view = window.web_view;
    auto* guard = new NavigationGuardState();
    guard->window = &window;
    g_object_set_data_full(G_OBJECT(view), kNavigationGuardKey, guard, [](gpointer state) {
        delete static_cast<NavigationGuardState*>(state);
    });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
    g_signal_connect(view, "create", G_CALLBACK(on_create), guard);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), guard);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), guard);
    guard->rules_in_place = !window.navigation_scope;
    if (const auto& scope = window.navigation_scope) {
        guard->announcements_work = enable_navigation_events(view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
        g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), guard);
        g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                         guard);
        g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        install_content_rules(view, *scope);
        install_link_script(view, *scope);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), guard);
        g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), guard);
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
        load_for_the_program(*guard, uri.c_str());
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

void reload_for_the_program(WebKitWebView* web_view, bool bypass_cache) {
    auto* guard = guard_of(web_view);
    if (guard != nullptr)
        guard->asked_by_page.record(guard->shown_page, true, GestureLog::Clock::now());
    if (bypass_cache) {
        webkit_web_view_reload_bypass_cache(web_view);
    } else {
        webkit_web_view_reload(web_view);
    }
}

void add_navigation_scripts(NativeWindow& window) {
    if (window.navigation_scope)
        add_link_script(window.content, *window.navigation_scope);
}

}  // namespace vq::shell::gtk
