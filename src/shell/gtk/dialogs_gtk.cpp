// The engine's script dialogs and print requests. What the engine would draw on its own is a
// dialog titled with the page's address, over the whole window, for any frame; here a dialog is
// either answered at once, or drawn by the program, titled with the window's own title and
// modal to it.

#include "shell/dialog_guard.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

PageDialog page_dialog(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            return PageDialog::Alert;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return PageDialog::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return PageDialog::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            break;
    }
    return PageDialog::BeforeUnload;
}

bool shown(const NativeWindow& window, PageDialog dialog) {
    const char* uri = webkit_web_view_get_uri(window.web_view);
    return dialog_shown(dialog, uri ? uri : "",
                        window.navigation_scope ? &*window.navigation_scope : nullptr);
}

// The answer a page without dialogs gets: confirm false, prompt null, the page left.
void answer_unseen(WebKitScriptDialog* dialog) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    else if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
}

constexpr const char* kEntryKey = "vq-prompt-entry";

void on_response(GtkDialog* widget, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            if (accepted) {
                auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(widget), kEntryKey));
                webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(entry));
            }
            break;
        default:
            break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(widget));
}

void show_dialog(NativeWindow& window, WebKitScriptDialog* dialog) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* widget = gtk_message_dialog_new(
        window.window,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        asks ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(widget), gtk_window_get_title(window.window));
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(GTK_ENTRY(entry), initial ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(
            GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), entry);
        g_object_set_data(G_OBJECT(widget), kEntryKey, entry);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    g_signal_connect(widget, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(dialog));
    gtk_widget_show_all(widget);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& window = *static_cast<NativeWindow*>(data);
    if (shown(window, page_dialog(webkit_script_dialog_get_dialog_type(dialog))))
        show_dialog(window, dialog);
    else
        answer_unseen(dialog);
    return TRUE;
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    // Not handled here, the engine shows its print dialog for the page.
    return shown(*static_cast<NativeWindow*>(data), PageDialog::Print) ? FALSE : TRUE;
}

}  // namespace

void attach_dialog_guard(NativeWindow& window) {
    g_signal_connect(window.web_view, "script-dialog", G_CALLBACK(on_script_dialog), &window);
    g_signal_connect(window.web_view, "print", G_CALLBACK(on_print), &window);
}

}  // namespace vq::shell::gtk
