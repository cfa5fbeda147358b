/* The baseline for the soak benchmark: the least GTK + WebKitGTK program that does what the
 * soak asks of the program. It shows one page, answers the page's script messages (the bare
 * counterpart of a bridge call), loads the page again when its web process ends, and tries a
 * failed page again after a second.
 * Usage: bare_soak_webview URL PROFILE_DIR */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static char* page_address;

static void on_message(WebKitUserContentManager* manager, JSCValue* value,
                       WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)value;
    (void)data;
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "0.3.0");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason why,
                                      gpointer data) {
    (void)why;
    (void)data;
    webkit_web_view_reload(view);
}

static gboolean load_again(gpointer view) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_address);
    return G_SOURCE_REMOVE;
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                               GError* error, gpointer data) {
    (void)event;
    (void)uri;
    (void)data;
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        g_timeout_add_seconds(1, load_again, view);
    return FALSE;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        g_printerr("usage: %s URL PROFILE_DIR\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    page_address = argv[1];
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", argv[2], "base-cache-directory", argv[2], NULL);
    /* The benchmark talks only to the local stand-in, whose authority this baseline does not
     * carry. */
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::vq", G_CALLBACK(on_message),
                     NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vq", NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare soak");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, NULL));
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
