// The `window`, `webview` and `resources` groups, for the windows of this application. Every
// window command takes an optional "label" (the calling window when absent).

#include <algorithm>

#include "shell/app_state.hpp"
#include "shell/builtin_commands.hpp"

namespace vq::shell {

namespace {

// Each inner pair starts with a string, so the JSON library builds an object from the list, not an
// array of arrays: 800 by 600 becomes {"width": 800, "height": 600}.
nlohmann::json size_json(PhysicalSize size) {
    return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json position_json(PhysicalPosition position) {
    return {{"x", position.x}, {"y", position.y}};
}

// Takes an optional so that the monitor queries can pass their result straight through; a plain
// MonitorInfo converts to one as well. No monitor becomes JSON null, which the page receives as a
// successful answer, and an empty monitor name becomes null too.
nlohmann::json monitor_json(const std::optional<backend::MonitorInfo>& monitor) {
    if (!monitor)
        return nullptr;
    return {
        {"name", monitor->name.empty() ? nlohmann::json() : nlohmann::json(monitor->name)},
        {"size", size_json(monitor->size)},
        {"position", position_json(monitor->position)},
        {"workArea",
         {{"position", position_json(monitor->work_area_position)},
          {"size", size_json(monitor->work_area_size)}}},
        {"scaleFactor", monitor->scale_factor},
    };
}

using WindowQuery = std::function<Result<nlohmann::json>(Window&, const CommandCall&)>;

// Finds the window the call is about and answers with the query's result.
CommandHandler on_window(WindowQuery query) {
    // Runs the query inside the handler itself, so the Window calls it makes need the handler to
    // be on the main thread. Each path ends in one reject or one resolve, and a reject returns at
    // once so that no second answer follows.
    return [query = std::move(query)](AppHandle app, CommandCall call, Reply reply) {
        // There are two layers here: the outer result fails when the argument cannot be read,
        // which rejects the call, while an empty optional inside a good result means that no label
        // was given.
        auto label = optional_arg<std::string>(call, "label");
        if (!label)
            return reply.reject(label.error());
        // With no label, a call from window "main" is about "main"; with the label "settings" it
        // is about "settings", whichever window called.
        auto window = app.window(label->value_or(call.caller.window_label));
        if (!window)
            return reply.reject("window not found");
        auto answer = query(*window, call);
        if (!answer)
            return reply.reject(answer.error());
        reply.resolve(std::move(*answer));
    };
}

// Adapts a function that cannot fail and needs no arguments. Whatever it returns must convert to
// JSON: here a bool, a number, a string, ready JSON or nullptr. A command that reads arguments or
// can fail uses on_window() directly.
template <class F>
CommandHandler window_value(F value) {
    return on_window([value](Window& window, const CommandCall&) -> Result<nlohmann::json> {
        return nlohmann::json(value(window));
    });
}

}  // namespace

Extension window_commands() {
    Extension ext;
    ext.name = "window";
    auto& c = ext.commands;
    c.emplace("title", window_value([](Window& w) { return w.title(); }));
    c.emplace("scale_factor", window_value([](Window& w) { return w.scale_factor(); }));
    c.emplace("inner_size", window_value([](Window& w) { return size_json(w.inner_size()); }));
    c.emplace("outer_size", window_value([](Window& w) { return size_json(w.outer_size()); }));
    c.emplace("inner_position",
              window_value([](Window& w) { return position_json(w.inner_position()); }));
    c.emplace("outer_position",
              window_value([](Window& w) { return position_json(w.outer_position()); }));
    c.emplace("is_visible", window_value([](Window& w) { return w.is_visible(); }));
    c.emplace("is_focused", window_value([](Window& w) { return w.is_focused(); }));
    c.emplace("is_maximized", window_value([](Window& w) { return w.is_maximized(); }));
    c.emplace("is_minimized", window_value([](Window& w) { return w.is_minimized(); }));
    c.emplace("is_fullscreen", window_value([](Window& w) { return w.is_fullscreen(); }));
    c.emplace("is_decorated", window_value([](Window& w) { return w.is_decorated(); }));
    c.emplace("is_resizable", window_value([](Window& w) { return w.is_resizable(); }));
    // The Window class has no call for this or for the four queries after it, so they ask the
    // backend through the native window.
    c.emplace("is_always_on_top",
              window_value([](Window& w) { return backend::is_always_on_top(w.native()); }));
    c.emplace("is_closable",
              window_value([](Window& w) { return backend::is_closable(w.native()); }));
    c.emplace("is_enabled",
              window_value([](Window& w) { return backend::is_enabled(w.native()); }));
    c.emplace("is_maximizable",
              window_value([](Window& w) { return backend::is_maximizable(w.native()); }));
    c.emplace("is_minimizable",
              window_value([](Window& w) { return backend::is_minimizable(w.native()); }));
    c.emplace("theme", window_value([](Window& w) { return backend::theme(w.native()); }));
    c.emplace("current_monitor", window_value([](Window& w) {
                  return monitor_json(backend::current_monitor(w.native()));
              }));
    c.emplace("primary_monitor", window_value([](Window& w) {
                  return monitor_json(backend::primary_monitor(w.native()));
              }));
    c.emplace("available_monitors", window_value([](Window& w) {
                  // Starts as an explicit array so that an empty monitor list is answered as []
                  // and not as null, which a default JSON value would be.
                  nlohmann::json all = nlohmann::json::array();
                  for (const backend::MonitorInfo& m : w.available_monitors()) {
                      all.push_back(monitor_json(m));
                  }
                  return all;
              }));
    // Both coordinates are required, and the first one that cannot be read ends the query with its
    // error, which on_window() turns into a rejection.
    c.emplace("monitor_from_point",
              on_window([](Window& w, const CommandCall& call) -> Result<nlohmann::json> {
                  auto x = required_arg<double>(call, "x");
                  if (!x)
                      return propagate(x);
                  auto y = required_arg<double>(call, "y");
                  if (!y)
                      return propagate(y);
                  // A page may send any number; no screen reaches past this, and within it
                  // every conversion to whole pixels is defined.
                  constexpr double kFarthest = 1e9;
                  // An x of 5e12 becomes 1e9 and -5e12 becomes -1e9, while 1920.5 passes
                  // unchanged; the limit itself fits a 32-bit signed integer. A point for which
                  // the backend reports no monitor is answered with null.
                  return monitor_json(
                      backend::monitor_from_point(w.native(), std::clamp(*x, -kFarthest, kFarthest),
                                                  std::clamp(*y, -kFarthest, kFarthest)));
              }));
    // Unlike the monitor queries, a missing position is an error here: the call is rejected, so
    // the page never gets null in place of coordinates.
    c.emplace("cursor_position",
              on_window([](Window& w, const CommandCall&) -> Result<nlohmann::json> {
                  auto position = backend::cursor_position(w.native());
                  if (!position)
                      return fail("no pointer device");
                  return position_json(*position);
              }));
    // What a double click on a custom title bar does: maximise or restore, if it may.
    c.emplace("internal_toggle_maximize", window_value([](Window& w) {
                  // A window that cannot be resized is left alone, yet the call still succeeds
                  // with null, so the page cannot tell from the answer whether anything changed.
                  if (w.is_resizable())
                      w.set_maximized(!w.is_maximized());
                  return nullptr;
              }));
    // Concerns the whole application, so it bypasses on_window(): a "label" argument is ignored
    // and the calling window is not looked up.
    c.emplace("get_all_windows", [](AppHandle app, CommandCall, Reply reply) {
        nlohmann::json labels = nlohmann::json::array();
        for (const Window& window : app.windows())
            labels.push_back(window.label());
        reply.resolve(std::move(labels));
    });
    return ext;
}

Extension webview_commands() {
    Extension ext;
    ext.name = "webview";
    // Each window has exactly one web view, labelled like its window.
    ext.commands.emplace("get_all_webviews", [](AppHandle app, CommandCall, Reply reply) {
        nlohmann::json all = nlohmann::json::array();
        for (const Window& window : app.windows()) {
            // The two pairs form one object for each window, such as {"windowLabel": "main",
            // "label": "main"}.
            all.push_back({{"windowLabel", window.label()}, {"label", window.label()}});
        }
        reply.resolve(std::move(all));
    });
    ext.commands.emplace("webview_position", window_value([](Window& w) {
                             return position_json(backend::webview_position(w.native()));
                         }));
    ext.commands.emplace("webview_size", window_value([](Window& w) {
                             return size_json(backend::webview_size(w.native()));
                         }));
    return ext;
}

Extension resources_commands() {
    Extension ext;
    ext.name = "resources";
    // A page may close what its own web view holds, nothing else.
    ext.commands.emplace("close", [](AppHandle app, CommandCall call, Reply reply) {
        auto rid = required_arg<std::uint32_t>(call, "rid");
        if (!rid)
            return reply.reject(rid.error());
        // Looks only at the caller's own label and reads no "label" argument, unlike the window
        // commands; this is what confines a page to its own resources.
        auto window = app.window(call.caller.window_label);
        // The window test must come first, since state() is reached through it. A window that is
        // gone and an id that close() does not accept give the same message.
        if (!window || !window->state().webview_resources.close(*rid)) {
            return reply.reject("resource id " + std::to_string(*rid) + " is invalid");
        }
        reply.resolve(nullptr);
    });
    return ext;
}

}  // namespace vq::shell
