#pragma once

// One notification's options as a page or the program sends them, read completely and written
// back with every key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vq::notification {

struct Attachment {
    std::string id;
    std::string url;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct NotificationRequest {
    std::int32_t id = 0;
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    // Checked when read (exactly one of `at`, `interval`, `every`), shown at once regardless.
    std::optional<nlohmann::json> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    nlohmann::json extra = nlohmann::json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
    std::optional<std::int64_t> when;
    bool uses_chronometer = false;
    bool chronometer_count_down = false;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// A request with only a title and a body, the rest at their defaults (the program's own
// announcements).
NotificationRequest simple_request(std::string title, std::string body);

// Reads a request; `random_id` gives the id when the request has none. The error describes
// the first fault, such as "invalid type: integer `5`, expected a string at `title`".
Result<NotificationRequest> read_request(const nlohmann::json& value, std::int32_t random_id);

// All 23 keys; absent optional values are written as null.
nlohmann::json to_json(const NotificationRequest& request);

// A fresh random notification id.
std::int32_t random_notification_id();

}  // namespace vq::notification
