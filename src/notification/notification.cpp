#include "notification/notification.hpp"

#include <span>

#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_notification_js, bridge_notification_web_js;
}  // namespace vq::embedded

namespace vq::notification {

namespace {

// Reads the `options` argument of `notify`; only title and body are taken so far.
shell::ArgResult<NotificationRequest> read_request(const shell::CommandCall& call) {
    auto options = shell::required_arg<nlohmann::json>(call, "options");
    if (!options)
        return std::unexpected(options.error());
    if (!options->is_object()) {
        return std::unexpected(shell::invalid_args_message(
            call.command, "options",
            "invalid type: " + shell::describe_json_value(*options) + ", expected a map"));
    }
    NotificationRequest request;
    for (auto [key, field] :
         {std::pair{"title", &request.title}, std::pair{"body", &request.body}}) {
        const auto value = options->find(key);
        if (value == options->end() || value->is_null())
            continue;
        if (!value->is_string()) {
            return std::unexpected(shell::invalid_args_message(
                call.command, "options",
                "invalid type: " + shell::describe_json_value(*value) + ", expected a string"));
        }
        *field = value->get<std::string>();
    }
    return request;
}

}  // namespace

shell::Extension extension() {
    shell::Extension ext;
    ext.name = "notification";
    ext.bridge_member = {"notification", embedded_text(embedded::bridge_notification_js)};
    // The page's web notifications, replaced by this extension's.
    ext.page_scripts.push_back(embedded_text(embedded::bridge_notification_web_js));
    ext.commands.emplace("notify",
                         [](shell::AppHandle app, shell::CommandCall call, shell::Reply reply) {
                             auto request = read_request(call);
                             if (!request)
                                 return reply.reject(request.error());
                             if (auto shown = show_notification(app, *request); !shown) {
                                 return reply.reject(shown.error().message);
                             }
                             reply.resolve(nullptr);
                         });
    // Permission is always granted on the desktop; nothing is ever asked.
    ext.commands.emplace("is_permission_granted", [](shell::AppHandle, shell::CommandCall,
                                                     shell::Reply reply) { reply.resolve(true); });
    ext.commands.emplace(
        "request_permission",
        [](shell::AppHandle, shell::CommandCall, shell::Reply reply) { reply.resolve("granted"); });
    return ext;
}

Result<void> show_notification(const shell::AppHandle&, const NotificationRequest&) {
    return fail("desktop notifications are not available in this build");
}

}  // namespace vq::notification
