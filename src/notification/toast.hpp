#pragma once

// What one notification shows, and the Windows toast document made from it. Plain functions,
// so every platform builds and tests them; only the Windows backend hands the document to the
// system.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notification/request.hpp"

namespace vq::notification {

// The notifier used when the program runs from a development build folder, where Windows
// knows no application of ours.
inline constexpr std::string_view kPowershellAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

struct ToastButton {
    std::string id;
    std::string title;
    friend bool operator==(const ToastButton&, const ToastButton&) = default;
};

struct ToastContent {
    std::string title;
    std::string subtitle;  // always empty in this program
    std::string body;
    std::optional<std::string> sound;
    std::vector<ToastButton> buttons;
    std::optional<std::string> app_user_model_id;
};

// Title (or the product name), body (or empty) and sound of a request; no buttons.
ToastContent toast_content_for(const NotificationRequest& request);

// The toast's audio for a sound name (exact, case-sensitive names).
struct ToastAudio {
    bool present = true;  // false: no audio element, the system's default sound
    bool silent = false;
    std::string src;
    friend bool operator==(const ToastAudio&, const ToastAudio&) = default;
};
ToastAudio toast_audio(const std::optional<std::string>& sound);

// A small element tree; texts are inner text, never markup.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlElement> children;
};

// The toast document for a ToastContent on a Windows of this major version.
XmlElement toast_document(const ToastContent& content, unsigned windows_major_version);

// Appends text with "&", "<" and ">" as entities, and '"' too for an attribute value.
void append_xml_escaped(std::string& out, std::string_view text, bool attribute);

// Serialised XML with escaped attribute values and texts, for logs and tests.
std::string to_xml_text(const XmlElement& element);

// The application user-model id to send under, given the folder that holds the executable:
// none when it is a development build folder (ends with \target\debug or \target\release),
// else the application identifier.
std::optional<std::string> app_user_model_id(std::string_view executable_folder,
                                             std::string_view identifier);

// The id a notifier is created for: the chosen id, or PowerShell's when there is none.
std::string notifier_app_id(const std::optional<std::string>& app_user_model_id);

}  // namespace vq::notification
