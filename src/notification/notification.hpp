#pragma once

#include <string>

#include "core/error.hpp"
#include "shell/app.hpp"

namespace vq::notification {

struct NotificationRequest {
    std::string title;
    std::string body;
};

shell::Extension extension();

// Shows one native desktop notification under the application's identity. Not built yet: it
// always fails with "desktop notifications are not available in this build".
Result<void> show_notification(const shell::AppHandle& app, const NotificationRequest& request);

}  // namespace vq::notification
