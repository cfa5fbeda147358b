/*
 * Turns the JSON options of a notification into a NotificationRequest and back. read_request
 * checks the outer value, then runs one ObjectReader over it, whose typed readers either fill a
 * field or return an error naming the path of the key. The first error ends the read, and the
 * partly filled request is dropped. Each attachment object gets its own ObjectReader with a path
 * prefix, so errors point at the exact item. to_json writes null for unset options, and the
 * readers of those keys take null as absent, so its output can be read again.
 */
#include "notification/request.hpp"

#include <array>
#include <random>

#include "shell/bridge.hpp"

namespace vq::notification {

namespace {

using nlohmann::json;

// Returns the error half alone rather than a Result, so one helper serves the readers that return
// Result<void> as well as read_request, whose Result carries a request.
std::unexpected<Error> wrong_type(const json& value, std::string_view expected,
                                  std::string_view where) {
    return fail("invalid type: " + shell::describe_json_value(value) + ", expected " +
                std::string(expected) + " at `" + std::string(where) + "`");
}

// Reads the keys of one object; each reader leaves the default when the key is absent.
class ObjectReader {
  public:
    // Keeps a reference to the object, not a copy, so the JSON value must outlive the reader. An
    // empty prefix stands for the top level.
    ObjectReader(const json& object, std::string prefix)
        : object_(object), prefix_(std::move(prefix)) {}

    // Null counts as absent here, whereas boolean, id and texts reject it. An empty string is a
    // value and is stored as one.
    Result<void> text(std::string_view key, std::optional<std::string>& out) {
        const json* value = find(key);
        if (!value || value->is_null())
            return {};
        if (!value->is_string())
            return wrong_type(*value, "a string", where(key));
        out = value->get<std::string>();
        return {};
    }

    // An absent key gives an error that names the enclosing object, such as "missing field `id` at
    // `attachments[0]`". Null is present but no string, so it gives a type error instead.
    Result<void> required_text(std::string_view key, std::string& out) {
        const json* value = find(key);
        if (!value)
            return fail("missing field `" + std::string(key) + "` at `" + prefix_ + "`");
        if (!value->is_string())
            return wrong_type(*value, "a string", where(key));
        out = value->get<std::string>();
        return {};
    }

    // A plain bool has no unset state, so null is a type error and an absent key keeps what `out`
    // already held.
    Result<void> boolean(std::string_view key, bool& out) {
        const json* value = find(key);
        if (!value)
            return {};
        if (!value->is_boolean())
            return wrong_type(*value, "a boolean", where(key));
        out = value->get<bool>();
        return {};
    }

    Result<void> integer(std::string_view key, std::optional<std::int64_t>& out) {
        const json* value = find(key);
        if (!value || value->is_null())
            return {};
        // nlohmann::json answers true to is_number_integer for unsigned numbers too, so they are
        // excluded here; otherwise a huge unsigned value would be converted to a negative one.
        if (value->is_number_integer() && !value->is_number_unsigned()) {
            out = value->get<std::int64_t>();
            return {};
        }
        // Unsigned numbers fit up to 9223372036854775807. One more than that falls through to the
        // type error, as does a float such as 5.0.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX) {
            out = static_cast<std::int64_t>(value->get<std::uint64_t>());
            return {};
        }
        return wrong_type(*value, "i64", where(key));
    }

    // Tells two faults apart: an integer outside -2147483648 to 2147483647 is an invalid value,
    // while a float, a string or null is an invalid type.
    Result<void> id(std::string_view key, std::int32_t& out) {
        const json* value = find(key);
        if (!value)
            return {};
        if (value->is_number_integer()) {
            // The range is tested in the number's stored signedness. Read as int64 first,
            // 18446744073709551615 would turn into -1 and pass as an id.
            const bool fits = value->is_number_unsigned()
                                  ? value->get<std::uint64_t>() <= INT32_MAX
                                  : value->get<std::int64_t>() >= INT32_MIN &&
                                        value->get<std::int64_t>() <= INT32_MAX;
            if (fits) {
                out = static_cast<std::int32_t>(value->get<std::int64_t>());
                return {};
            }
            return fail("invalid value: " + shell::describe_json_value(*value) +
                        ", expected i32 at `" + where(key) + "`");
        }
        return wrong_type(*value, "i32", where(key));
    }

    Result<void> texts(std::string_view key, std::vector<std::string>& out) {
        const json* value = find(key);
        if (!value)
            return {};
        if (!value->is_array())
            return wrong_type(*value, "a sequence", where(key));
        // Items are appended as they pass, so a bad third line leaves two in `out` and is reported
        // at `inboxLines[2]`. The caller has to discard `out` on failure, as read_request does.
        for (std::size_t i = 0; i < value->size(); ++i) {
            const json& item = (*value)[i];
            if (!item.is_string())
                return wrong_type(item, "a string", where(key) + "[" + std::to_string(i) + "]");
            out.push_back(item.get<std::string>());
        }
        return {};
    }

    // The pointer refers into the object and is null only when the key is absent. A key that holds
    // JSON null gives a usable pointer, so callers that accept null test for it themselves.
    const json* find(std::string_view key) const {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }
    std::string where(std::string_view key) const {
        return prefix_.empty() ? std::string(key) : prefix_ + "." + std::string(key);
    }

  private:
    const json& object_;
    std::string prefix_;
};

// Checks the outer shape only and then stores the whole object unchanged; what stands inside the
// chosen kind is not looked at.
Result<void> read_schedule(ObjectReader& reader, std::optional<json>& out) {
    const json* value = reader.find("schedule");
    if (!value || value->is_null())
        return {};
    if (!value->is_object())
        return wrong_type(*value, "a map", "schedule");
    int kinds = 0;
    for (const char* kind : {"at", "interval", "every"}) {
        const auto found = value->find(kind);
        if (found == value->end())
            continue;
        // Presence of the key is what counts, even with null as its value, so {"at": null} fails
        // the map check below with an error at `schedule.at`.
        ++kinds;
        if (!found->is_object())
            return wrong_type(*found, "a map", std::string("schedule.") + kind);
    }
    // An empty object leaves the count at 0, and `at` together with `every` brings it to 2; both
    // are refused. Other keys are not counted and stay in the stored copy.
    if (kinds != 1)
        return fail("expected exactly one of `at`, `interval` or `every` at `schedule`");
    out = *value;
    return {};
}

Result<void> read_attachments(ObjectReader& reader, std::vector<Attachment>& out) {
    const json* value = reader.find("attachments");
    if (!value)
        return {};
    if (!value->is_array())
        return wrong_type(*value, "a sequence", "attachments");
    for (std::size_t i = 0; i < value->size(); ++i) {
        const json& item = (*value)[i];
        const std::string where = "attachments[" + std::to_string(i) + "]";
        if (!item.is_object())
            return wrong_type(item, "a map", where);
        // The prefix turns a key into a path: a wrong `url` in the second item is reported at
        // `attachments[1].url`.
        ObjectReader fields(item, where);
        Attachment attachment;
        if (auto ok = fields.required_text("id", attachment.id); !ok)
            return ok;
        if (auto ok = fields.required_text("url", attachment.url); !ok)
            return ok;
        out.push_back(std::move(attachment));
    }
    return {};
}

// An empty string stays an empty string; only an unset value becomes null.
json optional_text(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

NotificationRequest simple_request(std::string title, std::string body) {
    NotificationRequest request;
    request.id = random_notification_id();
    request.title = std::move(title);
    request.body = std::move(body);
    return request;
}

std::int32_t random_notification_id() {
    // Each thread seeds and owns its generator, so calls from several threads need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The 32 random bits are taken as a signed number, so ids can be negative: 4294967295 becomes
    // -1. Two calls may give the same id.
    return static_cast<std::int32_t>(generator());
}

// Keys that no reader asks for are ignored. The reading order decides which of several faults is
// reported: a bad `title` hides a bad `schedule`.
Result<NotificationRequest> read_request(const json& value, std::int32_t random_id) {
    if (!value.is_object()) {
        // The rejection already names the argument.
        return fail("invalid type: " + shell::describe_json_value(value) + ", expected a map");
    }
    NotificationRequest request;
    // Has to come before the `id` key is read, because the reader leaves this value in place when
    // the key is absent.
    request.id = random_id;
    ObjectReader reader(value, "");

    // The tables hold pointers into the local request, so they are of use only until it is
    // returned. A new text option needs an entry here and another in to_json.
    const std::array<std::pair<const char*, std::optional<std::string>*>, 11> texts{{
        {"channelId", &request.channel_id},
        {"title", &request.title},
        {"body", &request.body},
        {"largeBody", &request.large_body},
        {"summary", &request.summary},
        {"actionTypeId", &request.action_type_id},
        {"group", &request.group},
        {"sound", &request.sound},
        {"icon", &request.icon},
        {"largeIcon", &request.large_icon},
        {"iconColor", &request.icon_color},
    }};
    const std::array<std::pair<const char*, bool*>, 6> flags{{
        {"groupSummary", &request.group_summary},
        {"ongoing", &request.ongoing},
        {"autoCancel", &request.auto_cancel},
        {"silent", &request.silent},
        {"usesChronometer", &request.uses_chronometer},
        {"chronometerCountDown", &request.chronometer_count_down},
    }};

    // The readers return Result<void>, so propagate carries their error over into this function's
    // own Result type.
    if (auto ok = reader.id("id", request.id); !ok)
        return propagate(ok);
    for (auto [key, field] : texts) {
        if (auto ok = reader.text(key, *field); !ok)
            return propagate(ok);
    }
    for (auto [key, field] : flags) {
        if (auto ok = reader.boolean(key, *field); !ok)
            return propagate(ok);
    }
    if (auto ok = read_schedule(reader, request.schedule); !ok)
        return propagate(ok);
    if (auto ok = reader.texts("inboxLines", request.inbox_lines); !ok)
        return propagate(ok);
    if (auto ok = read_attachments(reader, request.attachments); !ok)
        return propagate(ok);
    if (auto ok = reader.integer("when", request.when); !ok)
        return propagate(ok);
    // An absent key keeps the default empty object and null is refused, so `extra` is an object
    // after every successful read.
    if (const json* extra = reader.find("extra")) {
        if (!extra->is_object())
            return wrong_type(*extra, "a map", "extra");
        request.extra = *extra;
    }
    return request;
}

json to_json(const NotificationRequest& request) {
    // Created as an array so that a request without attachments writes [] and not null, which
    // read_attachments would refuse.
    json attachments = json::array();
    for (const Attachment& attachment : request.attachments)
        attachments.push_back({{"id", attachment.id}, {"url", attachment.url}});
    return {
        {"id", request.id},
        {"channelId", optional_text(request.channel_id)},
        {"title", optional_text(request.title)},
        {"body", optional_text(request.body)},
        {"schedule", request.schedule ? *request.schedule : json(nullptr)},
        {"largeBody", optional_text(request.large_body)},
        {"summary", optional_text(request.summary)},
        {"actionTypeId", optional_text(request.action_type_id)},
        {"group", optional_text(request.group)},
        {"groupSummary", request.group_summary},
        {"sound", optional_text(request.sound)},
        {"inboxLines", request.inbox_lines},
        {"icon", optional_text(request.icon)},
        {"largeIcon", optional_text(request.large_icon)},
        {"iconColor", optional_text(request.icon_color)},
        {"attachments", std::move(attachments)},
        {"extra", request.extra},
        {"ongoing", request.ongoing},
        {"autoCancel", request.auto_cancel},
        {"silent", request.silent},
        {"when", request.when ? json(*request.when) : json(nullptr)},
        {"usesChronometer", request.uses_chronometer},
        {"chronometerCountDown", request.chronometer_count_down},
    };
}

}  // namespace vq::notification
