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
                           std::string_view webview_label, std::string caller_url,
                           std::string_view envelope_text,
                           const std::shared_ptr<PageSessions>& sessions, Reply reply) {
    auto envelope = parse_bridge_envelope(envelope_text);
    if (!envelope) {
        reply.reject(envelope.error().message);
        return;
    }
    auto& delivered = *envelope;
    // The name is judged first: a call that may not run costs no more than reading its name.
    auto command = peek_bridge_command(delivered.message);
    if (!command) {
        reply.reject(command.error().message);
        return;
    }
    Caller caller{std::string(window_label), std::string(webview_label), std::move(caller_url),
                  sessions, std::move(delivered.session)};
    const std::string& name = *command;
    if (auto refused = refusal(app, name, caller)) {
        reply.reject(std::move(*refused));
        return;
    }
    auto call = parse_bridge_call(delivered.message);
    if (!call) {
        reply.reject(call.error().message);
        return;
    }
    auto& parsed = *call;
    if (parsed.command != name) {
        // Both readings take the last "cmd"; should they ever differ, only the judged one runs.
        reply.reject("invalid bridge message: `cmd` is ambiguous");
        return;
    }
    run_admitted(app, parsed.command, std::move(parsed.args), std::move(caller), std::move(reply));
}

}  // namespace vq::shell
