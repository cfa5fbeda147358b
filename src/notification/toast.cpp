/*
 * Builds the content of a Windows toast from a request and describes it as an XmlElement tree.
 * toast_content_for picks the texts and the sound name, toast_document arranges them into elements
 * with the help of toast_audio, and to_xml_text serialises the result. Escaping happens during
 * serialising, so the tree itself holds raw text. app_user_model_id and notifier_app_id form a
 * separate pair that chooses the id to send under.
 */
#include "notification/toast.hpp"

#include <array>
#include <charconv>

#include "config/constants.hpp"

namespace vq::notification {

namespace {

// "Alarm", "Alarm2" ... "Alarm10" (and the same for "Call").
bool is_looping_sound(std::string_view name) {
    // What follows the family name must be a whole number from 2 to 10 or nothing: `Alarm` and
    // `Alarm10` pass, while `Alarm1`, `Alarm11` and `Alarm2x` do not.
    for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
        if (!name.starts_with(family))
            continue;
        const std::string_view number = name.substr(family.size());
        if (number.empty())
            return true;
        // from_chars reads "02" as 2, so a leading zero has to be refused before the conversion.
        if (number.front() == '0')
            return false;
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        return error == std::errc() && end == number.data() + number.size() && value >= 2 &&
               value <= 10;
    }
    return false;
}

// Walks the tree depth first and puts an element's own text before its children. Element and
// attribute names are written as they are, so they must already be valid XML names.
void write(std::string& out, const XmlElement& element) {
    out += '<';
    out += element.name;
    for (const auto& [name, value] : element.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        append_xml_escaped(out, value, true);
        out += '"';
    }
    if (element.text.empty() && element.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    append_xml_escaped(out, element.text, false);
    for (const XmlElement& child : element.children)
        write(out, child);
    out += "</";
    out += element.name;
    out += '>';
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text, bool attribute) {
    // Works byte by byte; the replaced characters are all ASCII, so multi-byte UTF-8 sequences
    // pass through unchanged.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                // write encloses attribute values in double quotes, so a bare quote would end the
                // value early. In inner text it is harmless and is copied by the default case.
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default:
                out += c;
        }
    }
}

ToastContent toast_content_for(const NotificationRequest& request) {
    ToastContent toast;
    // Only an absent title is replaced by the product name; an empty one is kept.
    toast.title = request.title ? *request.title : std::string(config::kProductName);
    toast.body = request.body.value_or("");
    toast.sound = request.sound;
    return toast;
}

// No sound name means an explicitly silent toast, not the system sound. `Default` gives the system
// sound by leaving the audio element out, and a name that matches nothing ends up silent too.
ToastAudio toast_audio(const std::optional<std::string>& sound) {
    if (!sound)
        return {.present = true, .silent = true, .src = {}};
    if (*sound == "Default")
        return {.present = false, .silent = false, .src = {}};
    for (std::string_view plain : {"IM", "Mail", "Reminder", "SMS"}) {
        if (*sound == plain)
            return {
                .present = true, .silent = false, .src = "ms-winsoundevent:Notification." + *sound};
    }
    // The looping sounds sit under their own part of the name, so `Call2` becomes
    // `ms-winsoundevent:Notification.Looping.Call2`.
    if (is_looping_sound(*sound)) {
        return {.present = true,
                .silent = false,
                .src = "ms-winsoundevent:Notification.Looping." + *sound};
    }
    return {.present = true, .silent = true, .src = {}};
}

XmlElement toast_document(const ToastContent& content, unsigned windows_major_version) {
    // Windows 8 and 8.1 report major version 6 and get the older three-line template; version 10
    // gets the generic one.
    XmlElement binding{"binding",
                       {{"template", windows_major_version > 6 ? "ToastGeneric" : "ToastText04"}},
                       {},
                       {}};
    // The ids are fixed positions, so an empty subtitle still writes its text element and the body
    // keeps id 3.
    const std::array<std::pair<const char*, const std::string*>, 3> lines{
        {{"1", &content.title}, {"2", &content.subtitle}, {"3", &content.body}}};
    for (const auto& [id, text] : lines)
        binding.children.push_back({"text", {{"id", id}}, *text, {}});

    XmlElement toast{"toast", {{"duration", "short"}}, {}, {}};
    toast.children.push_back({"visual", {}, {}, {std::move(binding)}});

    const ToastAudio audio = toast_audio(content.sound);
    if (audio.present) {
        XmlElement element{"audio", {}, {}, {}};
        if (audio.silent)
            element.attributes.emplace_back("silent", "true");
        else
            element.attributes.emplace_back("src", audio.src);
        toast.children.push_back(std::move(element));
    }
    // The actions element is added only when there are buttons. A button's id travels in
    // `arguments`, its title is the visible label.
    if (!content.buttons.empty()) {
        XmlElement actions{"actions", {}, {}, {}};
        for (const ToastButton& button : content.buttons) {
            actions.children.push_back(
                {"action", {{"content", button.title}, {"arguments", button.id}}, {}, {}});
        }
        toast.children.push_back(std::move(actions));
    }
    return toast;
}

std::string to_xml_text(const XmlElement& element) {
    std::string out;
    write(out, element);
    return out;
}

std::optional<std::string> app_user_model_id(std::string_view executable_folder,
                                             std::string_view identifier) {
    // The comparison is exact: backslashes, lower case and no trailing separator. With no id
    // returned, notifier_app_id falls back to PowerShell's.
    if (executable_folder.ends_with("\\target\\debug") ||
        executable_folder.ends_with("\\target\\release")) {
        return std::nullopt;
    }
    return std::string(identifier);
}

std::string notifier_app_id(const std::optional<std::string>& app_user_model_id) {
    return app_user_model_id ? *app_user_model_id : std::string(kPowershellAppId);
}

}  // namespace vq::notification
