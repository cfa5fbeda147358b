#include "shell/bridge_dispatch.hpp"

#include <exception>
#include <optional>

#include "shell/app_state.hpp"
#include "shell/bridge_message.hpp"

namespace vq::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Why a call may not run, judged by its name and caller alone, before its arguments are read.
std::optional<std::string> refusal(const AppHandle& app, const std::string& command,
                                   const Caller& caller) {
    if (command == kChannelFetchCommand || command == kPageGoneCommand)
        return std::nullopt;
    // The program defines no application commands of its own.
    if (!command.starts_with(kPluginPrefix))
        return not_found_message(command);
    const auto& allowed = app.context().command_allowed;
    if (!allowed || !allowed(command, caller))
        return not_allowed_message(command);
    return std::nullopt;
}

// Runs a call that passed refusal().
void run_admitted(const AppHandle& app, const std::string& command, nlohmann::json args,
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
    if (command == kPageGoneCommand) {
        // Only the calling document's own session: its token is all the caller names.
        if (caller.sessions)
            caller.sessions->close(caller.session);
        reply.resolve(nullptr);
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

}  // namespace

void dispatch_call(const AppHandle& app, const std::string& command, nlohmann::json args,
                   Caller caller, Reply reply) {
    if (auto refused = refusal(app, command, caller)) {
        reply.reject(std::move(*refused));
        return;
    }
    run_admitted(app, command, std::move(args), std::move(caller), std::move(reply));
}

void handle_bridge_message(const AppHandle& app, std::string_view window_label,
                           std::string_view webview_label, BridgeMessage message,
                           const std::shared_ptr<PageSessions>& sessions, Reply reply) {
    if (auto checked = check_bridge_message(message); !checked) {
        reply.reject(checked.error().message);
        return;
    }
    Caller caller{std::string(window_label), std::string(webview_label),
                  std::move(message.caller_url), sessions, std::move(message.session)};
    // The name is judged first: a call that may not run costs no more than its name.
    if (auto refused = refusal(app, message.command, caller)) {
        reply.reject(std::move(*refused));
        return;
    }
    auto args = parse_bridge_arguments(message.arguments);
    if (!args) {
        reply.reject(args.error().message);
        return;
    }
    run_admitted(app, message.command, std::move(*args), std::move(caller), std::move(reply));
}

}  // namespace vq::shell
