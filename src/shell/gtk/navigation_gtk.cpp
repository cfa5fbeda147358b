// Every top-level navigation passes the window's navigation handler before anything of the
// target is shown. WebKitGTK asks about navigations of the page and of its frames alike and
// does not tell them apart when a navigation is asked for; it does tell at the response. So:
// - targets outside the web (other schemes) are decided when the navigation is asked for;
// - http(s) targets are decided at the main frame's response, before anything is shown; frame
//   responses always proceed. Redirects end in the final response, which is decided too.
// - new-window requests go through the same decision; nothing ever opens a second window.

#include <boost/url/parse.hpp>

#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

bool is_web_scheme(const boost::urls::url_view& url) {
    const auto scheme = url.scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

boost::system::result<boost::urls::url_view> parse_target(const char* uri) {
    return boost::urls::parse_uri(uri == nullptr ? "" : uri);
}

// Unparsable targets are refused: the handler only ever sees well-formed addresses.
bool allowed(const NativeWindow& window,
             const boost::system::result<boost::urls::url_view>& target) {
    if (!target)
        return false;
    const auto& decide = window.events.decide_navigation;
    return !decide || decide(*target);
}

bool allowed(const NativeWindow& window, const char* uri) {
    return allowed(window, parse_target(uri));
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto& window = *static_cast<NativeWindow*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const auto target = parse_target(uri);
            if (target && is_web_scheme(*target))
                return FALSE;  // decided at the response
            if (!allowed(window, target)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            webkit_policy_decision_ignore(decision);
            if (allowed(window, uri))
                webkit_web_view_load_uri(view, uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                return FALSE;
            }
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            if (!allowed(window, webkit_uri_response_get_uri(response))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// Pages cannot open a second window; a request that gets this far was already routed above.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& window = *static_cast<NativeWindow*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (allowed(window, uri))
        webkit_web_view_load_uri(window.web_view, uri);
    return nullptr;
}

// Downloads started by the page (a `download` link) pass the same decision; a refused one is
// cancelled, since the handler already handed its address to the system.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto& window = *static_cast<NativeWindow*>(data);
    if (webkit_download_get_web_view(download) != window.web_view)
        return;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (!allowed(window, uri))
        webkit_download_cancel(download);
}

}  // namespace

void attach_navigation_handler(NativeWindow& window) {
    WebKitWebView* view = window.web_view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(on_download_started), &window);
}

}  // namespace vq::shell::gtk
