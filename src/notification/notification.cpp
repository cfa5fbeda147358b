/*
 * Answers the pages' notification commands and lets the program's own code show notifications too.
 * Both ways meet in show(), which turns a request into toast content and hands it to the notifier.
 * One shared state holds the notifier, the action types and the listeners; the command handlers
 * own it jointly, while click callbacks and the final flush refer to it weakly. A click comes back
 * as an id and goes out to the listening pages as JSON text. Types and a listener have to be
 * registered before a notification is shown for it to get their buttons.
 */
#include "notification/notification.hpp"

#include <span>

#include "core/embedded.hpp"
#include "notification/action_types.hpp"
#include "notification/listeners.hpp"
#include "notification/toast.hpp"

namespace vq::embedded {
// The extern is needed: a const object at namespace scope would otherwise be local to this file.
extern const std::span<const unsigned char> bridge_notification_js, bridge_notification_web_js;
}  // namespace vq::embedded

namespace vq::notification {

namespace {

// Shared by the command handlers, the flush resource and show_notification(), which finds it
// through the extension's name.
struct NotificationState {
    std::shared_ptr<Notifier> notifier;
    ActionTypeTable action_types;
    NotificationListeners listeners;
};

constexpr std::string_view kExtensionName = "notification";

// A command whose argument `key` (required) is read by `read`; wrong input is refused with
// the bridge's two message forms.
template <class Read>
auto read_arg(const shell::CommandCall& call, std::string_view key, Read read)
    -> Result<typename std::invoke_result_t<Read, const nlohmann::json&>::value_type> {
    const auto found = call.args.find(key);
    if (found == call.args.end())
        return fail(shell::missing_key_message(call.command, key));
    auto value = read(*found);
    if (!value)
        return fail(shell::invalid_args_message(call.command, key, value.error().message));
    return std::move(*value);
}

// The notifier reports nothing but a click id, so inputValue is always null.
std::string report_text(std::string_view click_id, const NotificationRequest& request) {
    return shell::to_json_text(
        {{"actionId", click_id}, {"inputValue", nullptr}, {"notification", to_json(request)}});
}

void show(const std::shared_ptr<NotificationState>& state, const NotificationRequest& request) {
    ToastContent toast = toast_content_for(request);
    // Asked once, at showing time: without a listener the toast gets neither buttons from its
    // action type nor a click callback, and a listener added later does not change that.
    if (!state->listeners.has(kActionPerformed)) {
        state->notifier->show(std::move(toast), nullptr);
        return;
    }
    toast.buttons = state->action_types.buttons_for(request.action_type_id);
    // The state outlives the notifier's thread; the report goes to the listeners as they
    // stand when the click comes.
    std::weak_ptr<NotificationState> weak = state;
    // The state owns the notifier, so a strong reference in a callback the notifier keeps would
    // form a cycle and neither would be freed. The request is copied because the caller's
    // reference may be gone by the time of the click.
    state->notifier->show(std::move(toast), [weak, request](std::string click_id) {
        if (auto state = weak.lock()) {
            state->listeners.send(kActionPerformed, report_text(click_id, request));
        }
    });
}

void register_commands(shell::Extension& ext, const std::shared_ptr<NotificationState>& state) {
    using shell::AppHandle;
    using shell::CommandCall;
    using shell::Reply;

    ext.commands.emplace("notify", [state](AppHandle, CommandCall call, Reply reply) {
        auto request = read_arg(call, "options", [](const nlohmann::json& value) {
            return read_request(value, random_notification_id());
        });
        if (!request)
            return reply.reject(request.error());
        show(state, *request);
        // The page is answered once the notifier has been given the toast, without waiting for a
        // click; show() returns nothing, so no failure to display is reported here.
        reply.resolve(nullptr);
    });
    // Permission is always granted on the desktop; nothing is ever asked.
    ext.commands.emplace("is_permission_granted",
                         [](AppHandle, CommandCall, Reply reply) { reply.resolve(true); });
    ext.commands.emplace("request_permission",
                         [](AppHandle, CommandCall, Reply reply) { reply.resolve("granted"); });
    ext.commands.emplace("register_action_types",
                         [state](AppHandle, CommandCall call, Reply reply) {
                             auto types = read_arg(call, "types", read_action_types);
                             if (!types)
                                 return reply.reject(types.error());
                             // Buttons are looked up when a notification is shown, so new types
                             // affect only later ones.
                             state->action_types.store(std::move(*types));
                             reply.resolve(nullptr);
                         });
    ext.commands.emplace("register_listener", [state](AppHandle, CommandCall call, Reply reply) {
        auto event = shell::required_arg<std::string>(call, "event");
        if (!event)
            return reply.reject(event.error());
        auto channel = shell::channel_arg(call, "handler");
        if (!channel)
            return reply.reject(channel.error());
        // Other event names are stored as well, but show() asks and reports only for
        // actionPerformed.
        state->listeners.add(std::move(*event), std::move(*channel));
        reply.resolve(nullptr);
    });
    ext.commands.emplace("remove_listener", [state](AppHandle, CommandCall call, Reply reply) {
        auto event = shell::required_arg<std::string>(call, "event");
        if (!event)
            return reply.reject(event.error());
        auto channel_id = shell::required_arg<std::uint32_t>(call, "channelId");
        if (!channel_id)
            return reply.reject(channel_id.error());
        // Two documents can both hold a channel 3, so the id is matched together with the calling
        // page. The local keeps what caller_page() returned until remove() is done with the raw
        // pointer.
        const auto page = shell::caller_page(call.caller);
        state->listeners.remove(*event, *channel_id, page.get());
        reply.resolve(nullptr);
    });
    // Notifications are never kept, so there is nothing to withdraw; the argument is still
    // checked.
    ext.commands.emplace("remove_active", [](AppHandle, CommandCall call, Reply reply) {
        const auto found = call.args.find("notifications");
        // An absent or null argument is accepted, and so is an empty list.
        if (found != call.args.end() && !found->is_null()) {
            // Each use is a return statement, so a refusal also leaves the handler and the final
            // resolve cannot answer a second time.
            const auto invalid = [&](const nlohmann::json& value, std::string_view expected) {
                reply.reject(shell::invalid_args_message(
                    call.command, "notifications",
                    shell::detail::invalid_type_reason(value, expected)));
            };
            if (!found->is_array())
                return invalid(*found, "a sequence");
            // The first faulty entry decides the answer: for [{"id": 1}, {"id": "x"}] the first
            // passes and the second is refused as not being an i32.
            for (const nlohmann::json& item : *found) {
                if (!item.is_object())
                    return invalid(item, "a map");
                const auto id = item.find("id");
                if (id == item.end()) {
                    return reply.reject(shell::invalid_args_message(call.command, "notifications",
                                                                    "missing field `id`"));
                }
                if (!id->is_number_integer())
                    return invalid(*id, "i32");
            }
        }
        reply.resolve(nullptr);
    });
}

}  // namespace

shell::Extension extension(std::shared_ptr<Notifier> notifier) {
    auto state = std::make_shared<NotificationState>();
    // A null notifier selects the desktop one; a caller can pass its own instead.
    state->notifier = notifier ? std::move(notifier) : make_desktop_notifier();
    shell::Extension ext;
    ext.name = std::string(kExtensionName);
    // Must be a NotificationState under this extension's name, since show_notification() asks for
    // exactly that pair.
    ext.state = state;
    ext.bridge_member = {std::string(kExtensionName),
                         embedded_text(embedded::bridge_notification_js)};
    // The page's web notifications, replaced by this extension's.
    ext.page_scripts.push_back(embedded_text(embedded::bridge_notification_web_js));
    // Before the process ends (an update about to start its installer, say), what was
    // handed over still reaches the service.
    ext.init = [state](shell::AppHandle app) -> Result<void> {
        struct Flush final : shell::Resource {
            std::weak_ptr<NotificationState> state;
            void close() override {
                // Held weakly so that the application's resource list does not keep the state
                // alive; if the state is already gone, there is nothing to flush.
                if (auto held = state.lock())
                    held->notifier->flush(std::chrono::seconds(2));
            }
        };
        auto flush = std::make_shared<Flush>();
        flush->state = state;
        app.resources().add(std::move(flush));
        return {};
    };
    register_commands(ext, state);
    return ext;
}

// Uses the same state as the pages' notify command, so clicks on these notifications also reach
// the pages' listeners. It fails only when the state cannot be found; success means the toast was
// handed over.
Result<void> show_notification(const shell::AppHandle& app, const NotificationRequest& request) {
    auto state = app.extension_state<NotificationState>(kExtensionName);
    if (!state)
        return fail("the notification extension is not registered");
    show(state, request);
    return {};
}

}  // namespace vq::notification
