// Applies the window's decisions about its edges with the rest of the desktop (see
// desktop_edges.hpp) to the toolkit and the engine: which drops the engine sees, what a drag out
// of the window hands other programs, the engine's features, its colour picker, the environment
// the engine starts with and what service workers and caches of earlier runs left in the
// profile.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/desktop_edges.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

std::string target_name(GdkAtom target) {
    gchar* name = gdk_atom_name(target);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

std::vector<std::string> offered_kinds(GdkDragContext* context) {
    std::vector<std::string> kinds;
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        kinds.push_back(target_name(GDK_POINTER_TO_ATOM(target->data)));
    }
    return kinds;
}

// Runs before the engine sees the drag: one that carries addresses or files is refused whole,
// so the engine neither loads nor runs what it carries.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drop_refused(offered_kinds(context)))
        return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!drop_refused(offered_kinds(context)))
        return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// After the engine filled in the drag's data for another program: its address list keeps web
// addresses alone, and a single address that is none goes as nothing.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const std::string target = target_name(gtk_selection_data_get_target(data));
    if (target == "text/uri-list") {
        gchar** uris = gtk_selection_data_get_uris(data);
        std::vector<std::string> addresses;
        for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri)
            addresses.emplace_back(*uri);
        g_strfreev(uris);
        const std::vector<std::string> kept = addresses_dragged_out(addresses);
        std::vector<gchar*> list;
        for (const std::string& address : kept)
            list.push_back(const_cast<gchar*>(address.c_str()));
        list.push_back(nullptr);
        if (kept.empty() || !gtk_selection_data_set_uris(data, list.data()))
            gtk_selection_data_set(data, gtk_selection_data_get_data_type(data), 8, nullptr, 0);
    } else if (target == "text/html") {
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
        const std::string markup = bytes != nullptr && length > 0
                                       ? std::string(reinterpret_cast<const char*>(bytes),
                                                     static_cast<std::size_t>(length))
                                       : std::string();
        if (markup_names_other_addresses(markup))
            gtk_selection_data_set(data, gtk_selection_data_get_data_type(data), 8, nullptr, 0);
    } else if (target == "_NETSCAPE_URL" || target == "text/x-moz-url") {
        // "address\ntitle"; the toolkit's text reading does not apply to this kind.
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
        std::string text = bytes != nullptr && length > 0
                               ? std::string(reinterpret_cast<const char*>(bytes),
                                             static_cast<std::size_t>(length))
                               : std::string();
        const std::string address = text.substr(0, text.find_first_of("\r\n"));
        if (addresses_dragged_out({address}).empty())
            gtk_selection_data_set(data, gtk_selection_data_get_data_type(data), 8, nullptr, 0);
    }
}

// No picker dialog over the window: the engine's colour chooser is answered at once.
gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

void set_engine_features(WebKitWebView* web_view) {
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (const auto enabled = engine_feature_setting(webkit_feature_get_identifier(feature)))
            webkit_settings_set_feature_enabled(settings, feature, *enabled ? TRUE : FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

void guard_desktop_edges(NativeWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.web_view);
    set_engine_features(window.web_view);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect_after(widget, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window.web_view, "run-color-chooser", G_CALLBACK(on_run_color_chooser),
                     nullptr);
}

void close_engine_doors() {
    if (!kRemovesEngineDoors)
        return;
    gchar** names = g_listenv();
    for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
        if (opens_the_engine(*name))
            g_unsetenv(*name);
    }
    g_strfreev(names);
}

void remove_lasting_worker_data(const std::string& profile) {
    // Service workers and the Cache API are off: whatever registered a worker or filled a cache
    // in an earlier run (a partner among them) leaves nothing here that a later engine would
    // start, serve pages from or count against the storage bound.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(profile) / "serviceworkers", ignored);
    std::filesystem::remove_all(std::filesystem::path(profile) / "cache" / "CacheStorage", ignored);
}

}  // namespace vq::shell::gtk
