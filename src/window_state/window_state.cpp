/*
 * Ties the window tracker and the state file to the application as an extension. One shared state,
 * made in extension(), is captured by the lifecycle hooks and also handed to the shell, from which
 * the save and restore commands fetch it again. The init hook reads the saved table, window events
 * go to the tracker, and both the save command and the exit hook use one function that refreshes
 * the table and writes it.
 */
#include "window_state/window_state.hpp"

#include <memory>
#include <span>

#include "core/embedded.hpp"
#include "core/path_text.hpp"
#include "shell/base_directories.hpp"
#include "window_state/state_file.hpp"
#include "window_state/tracker.hpp"

namespace vq::embedded {
// extern keeps this a declaration; a plain const at namespace scope would be private to this file.
extern const std::span<const unsigned char> bridge_window_state_js;
}  // namespace vq::embedded

namespace vq::window_state {

namespace {

struct ExtensionState {
    WindowStateTracker tracker;
    // Empty until init finds a configuration folder. While it is empty, windows are still tracked
    // but a save fails.
    std::optional<std::filesystem::path> file;
};

// Looks the state up by the name and type that extension() puts in ext.name and ext.state.
std::shared_ptr<ExtensionState> state_of(const shell::AppHandle& app) {
    return app.extension_state<ExtensionState>("window-state");
}

Result<void> save(const shell::AppHandle& app, ExtensionState& state, WindowStateFlags flags) {
    if (!state.file)
        return fail("the configuration folder is unknown");
    // This is a copy, so the tracker's table lock is already free during the slower file write.
    const WindowStateTable table = state.tracker.refreshed_table(app.windows(), flags);
    return write_state_file(*state.file, format_window_state(table));
}

void save_window_state_command(shell::AppHandle app, shell::CommandCall call, shell::Reply reply) {
    auto number = shell::required_arg<std::int64_t>(call, "flags");
    if (!number)
        return reply.reject(number.error());
    const auto flags = WindowStateFlags::from_number(*number);
    if (!flags)
        return reply.reject("Invalid state flags bits: " + std::to_string(*number));
    auto state = state_of(app);
    if (auto saved = save(app, *state, *flags); !saved)
        return reply.reject(saved.error().message);
    reply.resolve(nullptr);
}

void restore_state_command(shell::AppHandle app, shell::CommandCall call, shell::Reply reply) {
    auto label = shell::optional_arg<std::string>(call, "label");
    if (!label)
        return reply.reject(label.error());
    auto number = shell::required_arg<std::int64_t>(call, "flags");
    if (!number)
        return reply.reject(number.error());
    const auto flags = WindowStateFlags::from_number(*number);
    if (!flags)
        return reply.reject("Invalid state flags bits: " + std::to_string(*number));
    // A failed read of the argument was rejected above; an absent label is no error and means the
    // calling window.
    const std::string name = label->value_or(call.caller.window_label);
    auto window = app.window(name);
    if (!window)
        return reply.reject("Couldn't find window with label: " + name);
    state_of(app)->tracker.restore(*window, *flags);
    reply.resolve(nullptr);
}

}  // namespace

std::optional<std::filesystem::path> state_file_path(std::string_view identifier) {
    auto folder = shell::base_directory(shell::BaseDirectory::AppConfig, identifier);
    if (!folder)
        return std::nullopt;
    return path_from_text(*folder) / kWindowStateFileName;
}

shell::Extension extension() {
    auto state = std::make_shared<ExtensionState>();
    shell::Extension ext;
    ext.name = "window-state";
    ext.bridge_member = {"windowState", embedded_text(embedded::bridge_window_state_js)};
    ext.state = state;
    // The table has to be in place before the first window is created, since replace_table drops
    // records made earlier. With a missing or invalid file the table is empty and init still
    // succeeds.
    ext.init = [state](shell::AppHandle app) -> Result<void> {
        state->file = state_file_path(app.settings().identifier);
        if (state->file)
            state->tracker.replace_table(read_state_file(*state->file));
        return {};
    };
    ext.on_window_created = [state](shell::AppHandle, shell::Window window) {
        state->tracker.window_created(window);
    };
    ext.on_window_event = [state](shell::AppHandle, shell::Window window,
                                  shell::WindowEvent event) {
        switch (event.kind) {
            case shell::WindowEvent::Kind::Moved:
                state->tracker.moved(window, event.position);
                break;
            case shell::WindowEvent::Kind::Resized:
                state->tracker.resized(window, event.size);
                break;
            // Recorded now because the window may be gone from app.windows() by the time the exit
            // hook saves.
            case shell::WindowEvent::Kind::CloseRequested:
                state->tracker.close_requested(window);
                break;
            default:
                break;
        }
    };
    // Only an orderly end of the event loop saves; errors lose this run's state silently.
    ext.on_exit = [state](shell::AppHandle app) { (void)save(app, *state, WindowStateFlags{}); };
    ext.commands.emplace("save_window_state", save_window_state_command);
    ext.commands.emplace("restore_state", restore_state_command);
    // Answers with the bare file name, without its folder.
    ext.commands.emplace("filename", [](shell::AppHandle, shell::CommandCall, shell::Reply reply) {
        reply.resolve(std::string(kWindowStateFileName));
    });
    return ext;
}

}  // namespace vq::window_state
