/*
 * Turns the JSON list of action types a page sends into typed values, and keeps them in a table
 * that later supplies a notification's buttons. Reading stops at the first fault and reports it
 * with a path such as `types[0].actions[1].title`, so a list with a fault yields no types at all.
 * Storing and looking up take the same mutex, while reading the JSON needs no lock.
 */
#include "notification/action_types.hpp"

#include "shell/bridge.hpp"

namespace vq::notification {

namespace {

using nlohmann::json;

// Returns the bare error instead of a Result, so that readers with different value types can all
// return it directly.
std::unexpected<Error> wrong_type(const json& value, std::string_view expected,
                                  const std::string& where) {
    return fail("invalid type: " + shell::describe_json_value(value) + ", expected " +
                std::string(expected) + " at `" + where + "`");
}

// A missing field is reported against its parent (`types[0]`), a wrongly typed one against the
// field itself (`types[0].id`). Null counts as a wrong type; an empty string is accepted.
Result<std::string> required_text(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end())
        return fail("missing field `" + std::string(key) + "` at `" + where + "`");
    if (!found->is_string())
        return wrong_type(*found, "a string", where + "." + key);
    return found->get<std::string>();
}

// Keys that have no effect here but must still have their type.
Result<void> check_optional(const json& object, const char* key, bool boolean,
                            const std::string& where) {
    const auto found = object.find(key);
    // Absent and null are treated alike here, unlike in `required_text`.
    if (found == object.end() || found->is_null())
        return {};
    if (boolean ? found->is_boolean() : found->is_string())
        return {};
    return wrong_type(*found, boolean ? "a boolean" : "a string", where + "." + key);
}

// The checks run in a fixed order, so with several faults the one reported depends on this order
// and not on the order of keys in the page's object.
Result<NotificationAction> read_action(const json& value, const std::string& where) {
    if (!value.is_object())
        return wrong_type(value, "a map", where);
    NotificationAction action;
    auto id = required_text(value, "id", where);
    if (!id)
        return propagate(id);
    auto title = required_text(value, "title", where);
    if (!title)
        return propagate(title);
    for (const char* flag : {"requiresAuthentication", "foreground", "destructive", "input"}) {
        if (auto ok = check_optional(value, flag, true, where); !ok)
            return propagate(ok);
    }
    for (const char* text : {"inputButtonTitle", "inputPlaceholder"}) {
        if (auto ok = check_optional(value, text, false, where); !ok)
            return propagate(ok);
    }
    return NotificationAction{std::move(*id), std::move(*title)};
}

}  // namespace

Result<std::vector<ActionType>> read_action_types(const json& value) {
    if (!value.is_array())
        return fail("invalid type: " + shell::describe_json_value(value) + ", expected a sequence");
    std::vector<ActionType> types;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& item = value[i];
        const std::string where = "types[" + std::to_string(i) + "]";
        if (!item.is_object())
            return wrong_type(item, "a map", where);
        ActionType type;
        auto id = required_text(item, "id", where);
        if (!id)
            return propagate(id);
        type.id = std::move(*id);
        // A type without `actions` is kept and simply has no buttons, but `actions: null` is
        // refused, because null is not an array.
        if (const auto actions = item.find("actions"); actions != item.end()) {
            if (!actions->is_array())
                return wrong_type(*actions, "a sequence", where + ".actions");
            for (std::size_t j = 0; j < actions->size(); ++j) {
                auto action =
                    read_action((*actions)[j], where + ".actions[" + std::to_string(j) + "]");
                if (!action)
                    return propagate(action);
                type.actions.push_back(std::move(*action));
            }
        }
        for (const char* flag : {"customDismissAction", "allowInCarPlay", "hiddenPreviewsShowTitle",
                                 "hiddenPreviewsShowSubtitle"}) {
            if (auto ok = check_optional(item, flag, true, where); !ok)
                return propagate(ok);
        }
        if (auto ok = check_optional(item, "hiddenPreviewsBodyPlaceholder", false, where); !ok)
            return propagate(ok);
        types.push_back(std::move(type));
    }
    return types;
}

void ActionTypeTable::store(std::vector<ActionType> types) {
    std::lock_guard lock(mutex_);
    for (ActionType& type : types) {
        // The key is copied first, since the stored type keeps its own id as well. If one list
        // names an id twice, the later entry wins.
        std::string id = type.id;
        types_.insert_or_assign(std::move(id), std::move(type));
    }
}

std::vector<ToastButton> ActionTypeTable::buttons_for(
    const std::optional<std::string>& action_type_id) const {
    std::vector<ToastButton> buttons;
    if (!action_type_id)
        return buttons;
    // Held until the buttons are built, because a concurrent `store` could replace the type that
    // `found` points to.
    std::lock_guard lock(mutex_);
    const auto found = types_.find(*action_type_id);
    if (found == types_.end())
        return buttons;
    for (const NotificationAction& action : found->second.actions)
        buttons.push_back({action.id, action.title});
    return buttons;
}

}  // namespace vq::notification
