#pragma once

#include <memory>

#include "core/error.hpp"
#include "notification/notifier.hpp"
#include "notification/request.hpp"
#include "shell/app.hpp"

namespace vq::notification {

// The `notification` extension: its page script and its seven bridge commands. Without a
// notifier it uses the desktop's notification service.
shell::Extension extension(std::shared_ptr<Notifier> notifier = nullptr);

// Shows one native desktop notification under the application's identity. Returns as soon as
// the notification is handed over; a service that is missing or failing is not an error here.
Result<void> show_notification(const shell::AppHandle& app, const NotificationRequest& request);

}  // namespace vq::notification
