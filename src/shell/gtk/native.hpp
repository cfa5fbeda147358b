#pragma once

// The GTK + WebKitGTK widgets behind a shell window. Only backend files include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_state.hpp"

namespace vq::shell {

struct WindowState::Native {
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
    GdkWindowState gdk_state = static_cast<GdkWindowState>(0);
    // Configure events settle before Moved and Resized are told (see window_gtk.cpp).
    guint settle_source = 0;
    bool geometry_told = false;
    PhysicalPosition told_position;
    PhysicalSize told_size;
};

namespace gtk {

// The web context every window shares: profile folder, language, local pages, bridge data.
Result<WebKitWebContext*> shared_web_context(const std::shared_ptr<AppState>& app);

// Wires the page bridge into a web view's content manager (the isolated script world, its
// message handler and the page-side scripts).
void install_bridge(WebKitUserContentManager* content, const std::shared_ptr<WindowState>& window);

// Serves the compiled-in local pages under the local asset host.
void register_local_pages(WebKitWebContext* context, const std::shared_ptr<AppState>& app);

// Connects the window's navigation handler to the web view's policy decisions.
void attach_navigation_handler(const std::shared_ptr<WindowState>& window);

// Demo and test builds: trusts the extra certificate authority for the stand-in service.
void trust_extra_authority(WebKitWebView* web_view);

}  // namespace gtk
}  // namespace vq::shell
