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
constexpr const char* kFrameAnnounceHandler = "vqFrameNavigating";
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

// Runs in every document, in the same isolated world: reports each navigation of the document's
// own frame that it (or a document of its origin) starts, the top-level document's apart.
constexpr std::string_view kAnnounceScript = R"JS((function () {
  if (!window.navigation) return;
  var handlers = window.webkit.messageHandlers;
  var handler = window.top === window ? handlers.vqNavigating : handlers.vqFrameNavigating;
  window.navigation.addEventListener("navigate", function (e) {
    if (e.isTrusted && e.destination && !e.hashChange) handler.postMessage(e.destination.url);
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
                        const std::string& target);

// Loads uri in the web view as the program's own navigation.
void load_for_the_program(NavigationGuardState& guard, const char* uri) {
    guard.asked_by_page.record(uri, true, GestureLog::Clock::now());
    webkit_web_view_load_uri(guard.window->web_view, uri);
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
            // about:blank loads at once, before a started top-level load could be stopped: it
            // goes ahead only for a frame that navigates itself.
            if (!target ||
                !blank_page_goes_ahead(*target, guard.frames_own.take_gesture(
                                                    target->buffer(), GestureLog::Clock::now())))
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
            if (!guard.started_load_judged)
                judge_started_load(web_view, guard, guard.shown_page);
            if (!guard.started_load_goes_on ||
                !allowed(window, parse_target(webkit_uri_response_get_uri(response)))) {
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
        const bool by_page = guard.asked_by_page.take_gesture(asked_for, now);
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
    auto* guard = static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(web_view), kNavigationGuardKey));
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

void record_announcement(gpointer web_view, WebKitJavascriptResult* result,
                         GestureLog NavigationGuardState::*log) {
    auto* guard = static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(static_cast<WebKitWebView*>(web_view)), kNavigationGuardKey));
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (guard != nullptr && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        (guard->*log).record(text ? text : "", true, GestureLog::Clock::now());
        g_free(text);
    }
}

void on_navigation_announced(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data) {
    record_announcement(data, result, &NavigationGuardState::asked_by_page);
}

void on_frame_navigation_announced(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) {
    record_announcement(data, result, &NavigationGuardState::frames_own);
}

// A press of a mouse button anywhere in the web view, frames included: the user's own click.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS)
        static_cast<NavigationGuardState*>(data)->clicks.clicked(GestureLog::Clock::now());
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

bool in_history(WebKitWebView* web_view, const std::string& uri) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(web_view);
    bool found = false;
    for (GList* items : {webkit_back_forward_list_get_back_list(history),
                         webkit_back_forward_list_get_forward_list(history)}) {
        for (GList* item = items; item != nullptr && !found; item = item->next) {
            const char* entry =
                webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data));
            found = entry != nullptr && uri == entry;
        }
        g_list_free(items);
    }
    return found;
}

// Decides whether the top-level load under way, to target, may replace the page shown, and
// stops it when not.
void judge_started_load(WebKitWebView* web_view, NavigationGuardState& guard,
                        const std::string& target) {
    guard.started_load_judged = true;
    // The service host is only loaded over https: the page may have asked for its http form.
    std::string asked_as = target;
    if (asked_as.starts_with("https://"))
        asked_as.replace(0, std::string_view("https://").size(), "http://");
    const auto now = GestureLog::Clock::now();
    const bool asked = guard.asked_by_page.has_gesture(target, now) ||
                       guard.asked_by_page.has_gesture(asked_as, now);
    guard.started_load_goes_on =
        top_level_load_goes_on(asked, target == guard.shown_page, in_history(web_view, target));
    if (!guard.started_load_goes_on)
        webkit_web_view_stop_loading(web_view);
}

// Stops a top-level load that a frame started before it replaces the page. The engine names
// the new address only after it reported the start, unless the program itself asked for it:
// a start that still shows the page's own address is judged when the address changes, or,
// when it never does (the page loaded again, or redirected from there), at the redirect or
// the response.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    const char* uri = webkit_web_view_get_uri(web_view);
    const std::string target = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            guard.started_load_judged = !guard.announcements_work;
            guard.started_load_goes_on = true;
            if (!guard.started_load_judged && target != guard.shown_page)
                judge_started_load(web_view, guard, target);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            if (!guard.started_load_judged)
                judge_started_load(web_view, guard, guard.shown_page);
            break;
        case WEBKIT_LOAD_COMMITTED:
            guard.shown_page = target;
            guard.started_load_judged = true;
            break;
        case WEBKIT_LOAD_FINISHED:
            break;
    }
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto& guard = *static_cast<NavigationGuardState*>(data);
    if (guard.started_load_judged || !webkit_web_view_is_loading(web_view))
        return;
    const char* uri = webkit_web_view_get_uri(web_view);
    judge_started_load(web_view, guard, uri ? uri : "");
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
        std::string(kAnnounceScript).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kLinkWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, announce);
    webkit_user_script_unref(announce);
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
    g_signal_connect_object(
        content, (std::string("script-message-received::") + kFrameAnnounceHandler).c_str(),
        G_CALLBACK(on_frame_navigation_announced), web_view, static_cast<GConnectFlags>(0));
    webkit_user_content_manager_register_script_message_handler_in_world(content, kAnnounceHandler,
                                                                         kLinkWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, kFrameAnnounceHandler, kLinkWorld);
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
        fatal("không khởi động được VQ Rurivov: ", reason);
    }
    webkit_user_content_manager_add_filter(
        webkit_web_view_get_user_content_manager(install->web_view), filter);
    webkit_user_content_filter_unref(filter);
    if (auto* guard = static_cast<NavigationGuardState*>(
            g_object_get_data(G_OBJECT(install->web_view), kNavigationGuardKey))) {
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
        install_content_rules(view, *scope);
        install_link_script(view, *scope);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), guard);
        g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), guard);
    }
    attach_download_guard(view);
}

void load_when_rules_are_in_place(NativeWindow& window, std::string uri) {
    auto* guard = static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(window.web_view), kNavigationGuardKey));
    if (guard == nullptr) {
        webkit_web_view_load_uri(window.web_view, uri.c_str());
    } else if (!guard->rules_in_place) {
        guard->pending_load = std::move(uri);
    } else {
        load_for_the_program(*guard, uri.c_str());
    }
}

void load_for_the_program(WebKitWebView* web_view, const std::string& uri) {
    auto* guard = static_cast<NavigationGuardState*>(
        g_object_get_data(G_OBJECT(web_view), kNavigationGuardKey));
    if (guard == nullptr) {
        webkit_web_view_load_uri(web_view, uri.c_str());
        return;
    }
    load_when_rules_are_in_place(*guard->window, uri);
}

void add_navigation_scripts(NativeWindow& window) {
    if (window.navigation_scope)
        add_link_script(window.content, *window.navigation_scope);
}

}  // namespace vq::shell::gtk
