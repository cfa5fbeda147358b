// A plain single-window GtkApplication, launched the same way as the program in the window
// manager tests: a later launch activates the first, which presents its window. What the
// toolkit's own application class does is what the desktop expects.
#include <gtk/gtk.h>

static void on_activate(GtkApplication* application, gpointer data) {
    (void)data;
    GList* windows = gtk_application_get_windows(application);
    if (windows != NULL) {
        gtk_window_present(GTK_WINDOW(windows->data));
        return;
    }
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Plain application");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
    GtkApplication* application =
        gtk_application_new("com.example.PlainApplication", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), NULL);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
