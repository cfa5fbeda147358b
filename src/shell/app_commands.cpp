// The `app` group: the application's identity and its page-side listeners.

#include <algorithm>
#include <mutex>
#include <vector>

#include "shell/app_state.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/channels.hpp"

namespace vq::shell {

namespace {

// Pages may listen for application events; this desktop shell raises none of them, but the
// registration is kept and removed like any other.
struct AppListeners {
    struct Entry {
        std::string event;
        Channel channel;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

CommandHandler answer(std::function<nlohmann::json(const AppHandle&)> value) {
    return [value = std::move(value)](AppHandle app, CommandCall, Reply reply) {
        reply.resolve(value(app));
    };
}

}  // namespace

Extension app_commands() {
    Extension ext;
    ext.name = "app";
    auto listeners = std::make_shared<AppListeners>();
    ext.state = listeners;

    ext.commands.emplace(
        "version", answer([](const AppHandle& app) { return app.package_info().version_text; }));
    ext.commands.emplace("name",
                         answer([](const AppHandle& app) { return app.package_info().name; }));
    ext.commands.emplace("identifier",
                         answer([](const AppHandle& app) { return app.settings().identifier; }));
    ext.commands.emplace("bundle_type",
                         answer([](const AppHandle& app) { return app.context().bundle_type; }));
    ext.commands.emplace("shell_version",
                         answer([](const AppHandle&) { return std::string(kShellVersion); }));
    ext.commands.emplace("supports_multiple_windows",
                         answer([](const AppHandle&) { return true; }));

    ext.commands.emplace(
        "register_listener", [listeners](AppHandle, CommandCall call, Reply reply) {
            auto event = required_arg<std::string>(call, "event");
            if (!event)
                return reply.reject(event.error());
            auto channel = channel_arg(call, "handler");
            if (!channel)
                return reply.reject(channel.error());
            std::lock_guard lock(listeners->mutex);
            // Entries of documents that are gone go first: nothing else
            // would ever remove them.
            std::erase_if(listeners->entries,
                          [](const AppListeners::Entry& e) { return !e.channel.is_open(); });
            listeners->entries.push_back({std::move(*event), *channel});
            reply.resolve(nullptr);
        });
    ext.commands.emplace("remove_listener", [listeners](AppHandle, CommandCall call, Reply reply) {
        auto event = required_arg<std::string>(call, "event");
        if (!event)
            return reply.reject(event.error());
        auto channel_id = required_arg<std::uint32_t>(call, "channelId");
        if (!channel_id)
            return reply.reject(channel_id.error());
        // Only the calling document's own listeners: channel ids are per document.
        const auto page = caller_page(call.caller);
        std::lock_guard lock(listeners->mutex);
        std::erase_if(listeners->entries, [&](const AppListeners::Entry& entry) {
            return entry.event == *event && entry.channel.id() == *channel_id &&
                   entry.channel.leads_to(page.get());
        });
        reply.resolve(nullptr);
    });
    return ext;
}

}  // namespace vq::shell
