#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

#include "core/error.hpp"
#include "shell/backend.hpp"
#include "shell/geometry.hpp"
#include "shell/navigation_scope.hpp"

namespace vq::shell {

class AppHandle;
struct WindowState;

// Called on the main thread with an address the window's navigation guard hands to the desktop
// (the system's default handler); it only opens it, the guard has decided.
using DesktopSink = std::function<void(std::string_view address)>;

// What happened to a window, as extensions hear it (main thread).
struct WindowEvent {
    enum class Kind { CloseRequested, Moved, Resized, Focused, Unfocused, Destroyed };
    Kind kind;
    PhysicalPosition position;  // Moved: the new outer position
    PhysicalSize size;          // Resized: the new inner size
};

// A window of the application. A cheap reference; every call but label() belongs on the main
// thread and ends the program as a programming error anywhere else.
class Window {
  public:
    explicit Window(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

    const std::string& label() const;
    bool is_alive() const;

    void show();
    void hide();
    void set_focus();
    void unminimize();
    void close();
    void set_decorations(bool decorated);

    std::string title() const;
    double scale_factor() const;
    PhysicalSize inner_size() const;
    PhysicalSize outer_size() const;
    PhysicalPosition inner_position() const;
    PhysicalPosition outer_position() const;
    void set_outer_position(PhysicalPosition position);
    void set_inner_size(PhysicalSize size);

    bool is_visible() const;
    bool is_focused() const;
    // Whether the program can know and choose where the window is on the screen: not under
    // Wayland, whose clients never learn their position.
    bool knows_position() const;
    bool is_maximized() const;
    bool is_minimized() const;
    bool is_fullscreen() const;
    bool is_fullscreen_by_page() const;
    bool is_decorated() const;
    bool is_resizable() const;
    // Every monitor of the window's display.
    std::vector<backend::MonitorInfo> available_monitors() const;
    void set_maximized(bool maximized);
    void set_fullscreen(bool fullscreen);

    // The address the web view shows now.
    std::string url() const;
    // Loads an address in the web view (still subject to the navigation guard).
    void navigate(std::string_view url);
    // Runs script in the page's own world of the top-level document, fire and forget.
    void evaluate_script(std::string_view script);

    WindowState& state() const { return *state_; }
    backend::NativeWindow& native() const;

  private:
    // The native window, once the call is known to run on the main thread.
    backend::NativeWindow& checked(std::string_view call) const;

    std::shared_ptr<WindowState> state_;
};

// Describes a window before it exists; build() creates it with its web view.
class WindowBuilder {
  public:
    WindowBuilder(std::string label, std::string start_url);

    // Runs in every document of the web view, frames included, at document start, after the
    // scripts the shell and the extensions add.
    WindowBuilder& page_script(std::string script);
    WindowBuilder& on_leaving(DesktopSink sink);
    // What stays in the window; with it, foreign top-level pages are stopped before any
    // request, addresses that leave go to the sink, and downloads, logins, dialogs and new
    // windows are held to it.
    WindowBuilder& navigation_scope(NavigationScope scope);
    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(LogicalSize size);
    WindowBuilder& min_inner_size(LogicalSize size);
    WindowBuilder& visible(bool visible);

    // On the main thread (checked). Fails when the window, its web view or its profile cannot
    // be made.
    Result<Window> build(const AppHandle& app);

    struct Description {
        std::string label;
        std::string start_url;
        std::vector<std::string> page_scripts;
        DesktopSink desktop_sink;
        std::optional<NavigationScope> navigation_scope;
        std::string title;
        std::optional<LogicalSize> inner_size;
        std::optional<LogicalSize> min_inner_size;
        bool visible = true;
    };

  private:
    Description description_;
};

}  // namespace vq::shell
