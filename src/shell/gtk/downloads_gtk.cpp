// Downloads: the engine does not say which document started one, so the navigation guard judges
// each by its own address and by whether a user's click asked for it. Kept downloads go into the
// download folder under a safe name that is not taken yet; nothing is ever overwritten.

#include <filesystem>
#include <system_error>

#include <glib/gstdio.h>

#include "shell/download_names.hpp"
#include "shell/gtk/navigation_gtk.hpp"

namespace vq::shell::gtk {

namespace {

std::filesystem::path current_download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder(xdg ? xdg : "", g_get_home_dir());
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
    const std::filesystem::path folder = current_download_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const std::filesystem::path path =
        free_download_path(folder, safe_download_name(suggested ? suggested : ""),
                           [](const std::filesystem::path& candidate) {
                               std::error_code error;
                               return std::filesystem::symlink_status(candidate, error).type() !=
                                      std::filesystem::file_type::not_found;
                           });
    if (path.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, path.c_str());
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* web_view = static_cast<WebKitWebView*>(data);
    if (webkit_download_get_web_view(download) != web_view)
        return;
    auto& state = *guard_of(web_view);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const NavigationAnswer answer =
        state.guard.decide({.event = NavigationEvent::Download, .target = uri ? uri : ""},
                           NavigationGuard::Clock::now());
    if (answer.verdict != Verdict::Proceed) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void attach_download_guard(WebKitWebView* web_view) {
    // Disconnected with the web view: the context is shared and outlives it.
    g_signal_connect_object(webkit_web_view_get_context(web_view), "download-started",
                            G_CALLBACK(on_download_started), web_view,
                            static_cast<GConnectFlags>(0));
}

}  // namespace vq::shell::gtk
