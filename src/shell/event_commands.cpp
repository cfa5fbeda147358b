// The `event` group: pages listen for named events and emit them to each other. Each listener
// is a channel back to its page.

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app_state.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/channels.hpp"

namespace vq::shell {

namespace {

constexpr std::string_view kGroup = "event";

// One registration made by `listen`. The id, event name and page must all match for `unlisten` to
// remove it.
struct EventListener {
    std::uint32_t id = 0;
    std::string event;
    std::string window_label;                 // where the listening page lives
    std::optional<std::string> target_label;  // the target it listens for; none: any
    Channel channel;
};

// Shared by the handlers of all four commands; the mutex guards both the id counter and the list.
// Ids are counted across all pages, not for each page.
struct EventRegistry {
    std::mutex mutex;
    std::uint32_t next_id = 1;
    std::vector<EventListener> listeners;
};

bool valid_event_name(std::string_view name) {
    // Taking each character as unsigned char matters: isalnum is undefined for negative values,
    // which bytes of non-ASCII text can be. "app:ready/1" passes; "a b" and the empty name do not.
    return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

ArgResult<std::string> event_name(const CommandCall& call) {
    auto name = required_arg<std::string>(call, "event");
    if (!name)
        return name;
    if (!valid_event_name(*name)) {
        return std::unexpected(invalid_args_message(
            call.command, "event",
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    }
    return name;
}

// An event target: a label, or {"kind": "Any"}, or {"kind": "...", "label": "..."}.
// Nothing means any target.
ArgResult<std::optional<std::string>> event_target(const CommandCall& call, std::string_view key,
                                                   bool required) {
    // The result has two layers: an error for a malformed target, and an empty optional for any
    // target. A missing or null argument is an error only when `required` is set.
    const auto found = call.args.find(key);
    if (found == call.args.end() || found->is_null()) {
        if (required)
            return std::unexpected(missing_key_message(call.command, key));
        return std::optional<std::string>();
    }
    if (found->is_string())
        return std::optional<std::string>(found->get<std::string>());
    const auto invalid = [&](std::string_view why) {
        return std::unexpected(invalid_args_message(call.command, key, why));
    };
    if (!found->is_object())
        return invalid("expected a label or an event target");
    const auto kind = found->find("kind");
    if (kind == found->end() || !kind->is_string())
        return invalid("missing field `kind`");
    const std::string k = kind->get<std::string>();
    if (k == "Any")
        return std::optional<std::string>();
    // The kind is checked but not kept: {"kind": "Window", "label": "main"} gives the same result
    // as the plain string "main".
    if (k != "AnyLabel" && k != "Window" && k != "Webview" && k != "WebviewWindow" && k != "App") {
        return invalid("unknown variant `" + k + "`");
    }
    // App needs no label and, like Any, gives the empty optional.
    if (k == "App")
        return std::optional<std::string>();
    const auto label = found->find("label");
    if (label == found->end() || !label->is_string())
        return invalid("missing field `label`");
    return std::optional<std::string>(label->get<std::string>());
}

// Works in two steps: the matching channels are copied under the lock, then the messages are sent
// without it, because a send can answer a waiting fetch at once. A listener removed between the
// steps may therefore still get this message, and one whose page closes meanwhile just loses it.
void deliver(EventRegistry& registry, std::string_view event, const nlohmann::json& payload,
             const std::optional<std::string>& target) {
    std::vector<std::pair<std::uint32_t, Channel>> receivers;
    {
        std::lock_guard lock(registry.mutex);
        // Listeners whose page is gone are dropped here, where they are found.
        std::erase_if(registry.listeners,
                      [](const EventListener& listener) { return !listener.channel.is_open(); });
        for (const EventListener& listener : registry.listeners) {
            if (listener.event != event)
                continue;
            // A target matches either the label a listener asked for or the window it lives in.
            // For target "main", a listener in window "main" that listens for "side" gets the
            // event, and so does one in "side" that listens for "main"; one in "side" with no
            // target label does not. With no target, every listener of the event gets it, whatever
            // label it asked for.
            if (target && listener.target_label != target && listener.window_label != *target) {
                continue;
            }
            receivers.emplace_back(listener.id, listener.channel);
        }
    }
    for (const auto& [id, channel] : receivers) {
        channel.send_json({{"event", event}, {"id", id}, {"payload", payload}});
    }
}

}  // namespace

Extension event_commands() {
    Extension ext;
    ext.name = std::string(kGroup);
    // Each handler captures this pointer, so the registry lives as long as any of them does.
    auto registry = std::make_shared<EventRegistry>();
    ext.state = registry;

    ext.commands.emplace("listen", [registry](AppHandle, CommandCall call, Reply reply) {
        auto event = event_name(call);
        if (!event)
            return reply.reject(event.error());
        auto target = event_target(call, "target", false);
        if (!target)
            return reply.reject(target.error());
        auto channel = channel_arg(call, "handler");
        if (!channel)
            return reply.reject(channel.error());
        // The arguments are all checked before the lock is taken, so a refused call leaves the
        // registry unchanged. Closed listeners are dropped here too, which keeps the list from
        // growing when pages come and go but nothing is emitted.
        std::lock_guard lock(registry->mutex);
        std::erase_if(registry->listeners,
                      [](const EventListener& listener) { return !listener.channel.is_open(); });
        const std::uint32_t id = registry->next_id++;
        registry->listeners.push_back(
            {id, std::move(*event), call.caller.window_label, std::move(*target), *channel});
        // Still under the lock, so deliver cannot pick up the new listener before its id has been
        // handed to the reply.
        reply.resolve(id);
    });
    ext.commands.emplace("unlisten", [registry](AppHandle, CommandCall call, Reply reply) {
        auto event = event_name(call);
        if (!event)
            return reply.reject(event.error());
        auto id = required_arg<std::uint32_t>(call, "eventId");
        if (!id)
            return reply.reject(id.error());
        const auto page = caller_page(call.caller);
        std::lock_guard lock(registry->mutex);
        // Matching the page as well keeps one document from removing another's listener by
        // guessing its id. When nothing matches, the call still resolves with null.
        std::erase_if(registry->listeners, [&](const EventListener& listener) {
            return listener.id == *id && listener.event == *event &&
                   listener.channel.leads_to(page.get());
        });
        reply.resolve(nullptr);
    });
    ext.commands.emplace("emit", [registry](AppHandle, CommandCall call, Reply reply) {
        auto event = event_name(call);
        if (!event)
            return reply.reject(event.error());
        // A missing payload is delivered as null. The call resolves even if no one listens, and a
        // page that listens for the event gets its own emit too.
        const auto payload = call.args.value("payload", nlohmann::json());
        deliver(*registry, *event, payload, std::nullopt);
        reply.resolve(nullptr);
    });
    ext.commands.emplace("emit_to", [registry](AppHandle, CommandCall call, Reply reply) {
        // The target must be present, but {"kind": "Any"} is accepted and then reaches the same
        // listeners as `emit`. It is read before the event name, so its error is the one reported
        // when both are wrong.
        auto target = event_target(call, "target", true);
        if (!target)
            return reply.reject(target.error());
        auto event = event_name(call);
        if (!event)
            return reply.reject(event.error());
        const auto payload = call.args.value("payload", nlohmann::json());
        deliver(*registry, *event, payload, *target);
        reply.resolve(nullptr);
    });
    return ext;
}

}  // namespace vq::shell
