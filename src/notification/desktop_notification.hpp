#pragma once

// How a notification reads on a freedesktop notification server (org.freedesktop.Notifications):
// the arguments of its Notify call, and what its action signals mean for the page.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notification/toast.hpp"

namespace vq::notification {

// The action key a click on the notification's body reports.
inline constexpr std::string_view kBodyActionKey = "default";
// What the page is told for a click on the body.
inline constexpr std::string_view kTapClickId = "tap";

struct DesktopNotification {
    std::string app_name;
    std::string summary;
    std::string body;
    std::vector<std::pair<std::string, std::string>> actions;  // (key, label), in order
    std::string desktop_entry;
    std::optional<std::string> sound_name;  // the `sound-name` hint
    bool suppress_sound = false;            // the `suppress-sound` hint
};

// The freedesktop sound-theme name for one of the request's sound names, if it has one.
std::optional<std::string> sound_theme_name(std::string_view sound);

// `reports_clicks`: a page listens for clicks, so the buttons and a click on the body (the
// default action) are offered; otherwise the notification has no actions.
DesktopNotification desktop_notification_for(const ToastContent& toast, std::string_view identifier,
                                             bool reports_clicks);

// The body as text for a server that reads bodies as markup (it advertises "body-markup"):
// "&", "<" and ">" become entities, so the page's text shows exactly as written.
std::string escape_body_markup(std::string_view body);

// The click id reported to the page for an action key the server sent back; none for a key
// this program never offered.
std::optional<std::string> click_id_for_action(std::string_view action_key);

}  // namespace vq::notification
