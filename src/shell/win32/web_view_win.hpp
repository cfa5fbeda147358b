#pragma once

// The web view that fills the main window's client area: one WebView2 controller in the
// window, made in the program's environment (shared by every window of the process), running
// the program's page scripts in every document, serving the program's own schemes, applying
// the navigation scope's answers to every engine event, and carrying the page bridge.
//
// The window owns it and only forwards: sizes, visibility and what the backend contract asks of
// the web view. Everything the page can trigger is answered here, on the main thread.
//
// Windows only.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "shell/backend.hpp"
#include "shell/navigation_scope.hpp"

namespace vq::shell::win32 {

// What the web view is made with: the web-view parts of the window's plan.
struct WebViewPlan {
    std::vector<backend::PageScript> page_scripts;
    std::string message_world;
    std::string profile_folder;
    std::vector<backend::SchemeHandler> schemes;
    std::optional<NavigationScope> navigation_scope;
    // The window's events that the web view reports: message, documents_gone, hand_to_desktop.
    // The window's own events (moved, resized, close, focus, destroyed) are not called here.
    backend::WindowEvents events;
    // The page's own full screen began (true) or ended (false); the window follows it.
    std::function<void(bool page_fullscreen)> page_fullscreen_changed;
};

class WebView {
  public:
    // Makes the environment (the first time in the process) and the controller inside `parent`,
    // and returns once both exist, running the message loop while it waits. Without a runtime
    // the dialog of a missing runtime has been shown and closed by the user when this fails.
    static Result<std::unique_ptr<WebView>> create(HWND parent, WebViewPlan plan);

    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    virtual ~WebView() = default;

    // The client area the controller fills, in physical pixels.
    virtual void set_bounds(const RECT& client_area) = 0;
    virtual void set_visible(bool visible) = 0;
    // The parent window moved: the engine places its pop-ups (menus, pickers) anew.
    virtual void parent_moved() = 0;
    // The window got the keyboard focus: the page gets it.
    virtual void move_focus() = 0;
    virtual void set_page_scripts(std::vector<backend::PageScript> scripts) = 0;

    virtual std::string url() const = 0;
    virtual void load_url(std::string_view url) = 0;
    virtual void evaluate_script(std::string_view script) = 0;
    virtual bool is_fullscreen_by_page() const = 0;
    // Where the web view sits inside its window and its size, in physical pixels.
    virtual RECT bounds() const = 0;

  protected:
    WebView() = default;
};

}  // namespace vq::shell::win32
