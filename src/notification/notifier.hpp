#pragma once

// The platform's notification service, as the extension uses it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "notification/toast.hpp"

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
    // Hands one notification over and returns at once; it never blocks on the service. Each
    // notifier turns the content into its service's own form.
    // With `on_click`, the notification offers its buttons and a click on its body, and the
    // first click calls it once, from a thread of the notifier's; a dismissal, a failure or
    // the end of the wait calls nothing. Failures are dropped.
    virtual void show(ToastContent content, OnClick on_click) = 0;
    // Waits, at most `limit`, until every notification handed over has been answered by the
    // service (or has failed), so none is lost when the process is about to end.
    virtual void flush(std::chrono::milliseconds limit) = 0;
};

// The desktop's notification service: on the session bus on Linux, toasts on Windows.
std::shared_ptr<Notifier> make_desktop_notifier(NotifierLimits limits = {});

}  // namespace vq::notification
