#pragma once

// The platform's notification service, as the extension uses it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "notification/desktop_notification.hpp"

namespace vq::notification {

struct NotifierLimits {
    // How long a notification waits for its click at most. A notification whose click never
    // comes back must not hold anything for ever.
    std::chrono::milliseconds click_wait = std::chrono::minutes(10);
    // Notifications waiting for a click; beyond this the oldest stops waiting.
    std::size_t max_waiting = 256;
    // Notifications handed over but not yet sent; beyond this new ones are dropped.
    std::size_t max_queued = 1024;
};

class Notifier {
  public:
    using OnClick = std::function<void(std::string click_id)>;
    virtual ~Notifier() = default;
    // Hands one notification over and returns at once; it never blocks on the service.
    // With `on_click`, the first click on the notification or one of its actions calls it
    // once, from the notifier's own thread; a dismissal, a failure or the end of the wait
    // calls nothing. Failures are dropped.
    virtual void show(DesktopNotification notification, OnClick on_click) = 0;
    // Waits, at most `limit`, until every notification handed over has been answered by the
    // service (or has failed), so none is lost when the process is about to end.
    virtual void flush(std::chrono::milliseconds limit) = 0;
};

// The desktop's notification service on the session bus.
std::shared_ptr<Notifier> make_desktop_notifier(NotifierLimits limits = {});

}  // namespace vq::notification
