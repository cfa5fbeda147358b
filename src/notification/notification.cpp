#include "notification/notification.hpp"

namespace vq::notification {

shell::Extension extension() {
    shell::Extension ext;
    ext.name = "notification";
    return ext;
}

Result<void> show_notification(const shell::AppHandle&, const NotificationRequest&) {
    return fail("desktop notifications are not available in this build");
}

}  // namespace vq::notification
