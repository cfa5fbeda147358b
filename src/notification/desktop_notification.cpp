/*
 * Translates a toast into the fields of a freedesktop notification, and an action key that comes
 * back into the click id for the page. The two directions share one key scheme:
 * `desktop_notification_for` writes the body key and the prefixed button keys, and
 * `click_id_for_action` undoes that, so they must change together. The functions keep no state.
 */
#include "notification/desktop_notification.hpp"

#include <array>

#include "config/constants.hpp"

namespace vq::notification {

namespace {

// Buttons are offered under a prefixed key, so no button id can pass for a body click.
constexpr std::string_view kButtonKeyPrefix = "button:";

// Accepts the bare family name or the name followed by 2 to 10: `Alarm` and `Alarm10` match, while
// `Alarm1`, `Alarm02` and `Alarm11` do not.
bool in_family(std::string_view sound, std::string_view family) {
    if (!sound.starts_with(family))
        return false;
    const std::string_view number = sound.substr(family.size());
    if (number.empty())
        return true;
    static constexpr std::array<std::string_view, 9> kNumbers{"2", "3", "4", "5", "6",
                                                              "7", "8", "9", "10"};
    for (std::string_view n : kNumbers) {
        if (number == n)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> sound_theme_name(std::string_view sound) {
    if (sound == "IM" || sound == "SMS")
        return "message-new-instant";
    if (sound == "Mail")
        return "message-new-email";
    if (sound == "Reminder")
        return "bell";
    if (in_family(sound, "Alarm"))
        return "alarm-clock-elapsed";
    if (in_family(sound, "Call"))
        return "phone-incoming-call";
    return std::nullopt;
}

DesktopNotification desktop_notification_for(const ToastContent& toast, std::string_view identifier,
                                             bool reports_clicks) {
    DesktopNotification out;
    out.app_name = std::string(config::kProductName);
    out.summary = toast.title;
    out.body = toast.body;
    out.desktop_entry = std::string(identifier);
    if (reports_clicks) {
        out.actions.emplace_back(std::string(kBodyActionKey), "Mở");
        for (const ToastButton& button : toast.buttons)
            out.actions.emplace_back(std::string(kButtonKeyPrefix) + button.id, button.title);
    }
    // `Default` sets neither sound field, a known name such as `Alarm3` sets
    // `alarm-clock-elapsed`, and an absent or unknown name suppresses the sound, so a misspelt
    // name is silent.
    if (toast.sound && *toast.sound == "Default") {
        // The server's own default sound: no hint at all.
    } else if (auto name = toast.sound ? sound_theme_name(*toast.sound) : std::nullopt) {
        out.sound_name = std::move(name);
    } else {
        out.suppress_sound = true;
    }
    return out;
}

std::string escape_body_markup(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    append_xml_escaped(out, body, false);
    return out;
}

std::optional<std::string> click_id_for_action(std::string_view action_key) {
    if (action_key == kBodyActionKey)
        return std::string(kTapClickId);
    // `button:reply` gives `reply`. A button whose id is `default` travels as `button:default`, so
    // it does not match the body key above.
    if (action_key.starts_with(kButtonKeyPrefix))
        return std::string(action_key.substr(kButtonKeyPrefix.size()));
    return std::nullopt;
}

}  // namespace vq::notification
