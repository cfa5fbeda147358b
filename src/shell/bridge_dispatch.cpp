#include "shell/bridge_dispatch.hpp"

#include <exception>

#include "shell/app_state.hpp"
#include "shell/bridge_message.hpp"

namespace vq::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

void dispatch_call(const AppHandle& app, const std::string& command, nlohmann::json args,
                   Caller caller, Reply reply) {
    if (command == kChannelFetchCommand) {
        auto page = caller.sessions ? caller.sessions->find(caller.session) : nullptr;
        if (!page) {
            reply.reject("the page has no channels");
            return;
        }
        page->fetch(std::move(reply));
        return;
    }
    // The program defines no application commands of its own.
    if (!command.starts_with(kPluginPrefix)) {
        reply.reject(not_found_message(command));
        return;
    }
    const auto& allowed = app.context().command_allowed;
    if (!allowed || !allowed(command, caller)) {
        reply.reject(not_allowed_message(command));
        return;
    }

    const std::string_view qualified = std::string_view(command).substr(kPluginPrefix.size());
    const std::size_t bar = qualified.find('|');
    if (bar == std::string_view::npos) {
        reply.reject(not_found_message(qualified));
        return;
    }
    const std::string_view plugin = qualified.substr(0, bar);
    const std::string_view name = qualified.substr(bar + 1);
    auto extension = app.state().find_extension(plugin);
    const auto handler =
        extension ? extension->commands.find(name) : decltype(extension->commands.end()){};
    if (!extension || handler == extension->commands.end()) {
        reply.reject(not_found_message(name));
        return;
    }

    CommandCall call{std::string(name), std::move(args), std::move(caller)};
    // A command that throws still answers, and nothing escapes into the event loop.
    try {
        handler->second(app, std::move(call), reply);
    } catch (const std::exception& error) {
        reply.reject(error.what());
    } catch (...) {
        reply.reject("the command failed");
    }
}

void handle_bridge_message(const AppHandle& app, std::string_view window_label,
                           std::string_view webview_label, std::string_view envelope_text,
                           const std::shared_ptr<PageSessions>& sessions, Reply reply) {
    auto envelope = parse_bridge_envelope(envelope_text);
    if (!envelope) {
        reply.reject(envelope.error().message);
        return;
    }
    auto& delivered = *envelope;
    auto call = parse_bridge_call(delivered.message);
    if (!call) {
        reply.reject(call.error().message);
        return;
    }
    auto& parsed = *call;
    Caller caller{std::string(window_label), std::string(webview_label), std::move(delivered.url),
                  sessions, std::move(delivered.session)};
    dispatch_call(app, parsed.command, std::move(parsed.args), std::move(caller), std::move(reply));
}

}  // namespace vq::shell
