#pragma once

// Action types pages register: which buttons a notification naming the type gets.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "notification/toast.hpp"

namespace vq::notification {

struct NotificationAction {
    std::string id;
    std::string title;
};

struct ActionType {
    std::string id;
    std::vector<NotificationAction> actions;
};

// Reads the `types` argument of `register_action_types`; the error describes the first fault.
Result<std::vector<ActionType>> read_action_types(const nlohmann::json& value);

// Lives as long as the program; a type replaces an earlier one of the same id.
class ActionTypeTable {
  public:
    void store(std::vector<ActionType> types);
    // One button per action of the type, in order; none for an unknown id.
    std::vector<ToastButton> buttons_for(const std::optional<std::string>& action_type_id) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, ActionType, std::less<>> types_;
};

}  // namespace vq::notification
