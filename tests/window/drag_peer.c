/* Another program's window on the same desktop, for drags across the window's edges:
 *
 *   drag_peer PAGE_FILE X Y
 *
 * opens at X,Y a window whose left half is a web view showing the page in PAGE_FILE (as if
 * from https://peer.example/; its script makes the drags it starts carry what it likes) and
 * whose right half takes drops of addresses and text, as a file manager or a browser would.
 * Each drop it takes is written to standard output as one line per kind of data it was given,
 * "dropped TARGET DATA" with DATA's newlines written as "\n"; "ready" says the page is shown.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const GtkTargetEntry drop_targets[] = {
    {"text/uri-list", 0, 0},
    {"_NETSCAPE_URL", 0, 1},
    {"text/plain", 0, 2},
};
static int pending = 0;

static void print_line(const char* target, const guchar* data, gint length) {
    printf("dropped %s ", target);
    for (gint i = 0; data != NULL && i < length; ++i) {
        if (data[i] == '\n') {
            fputs("\\n", stdout);
        } else if (data[i] == '\r') {
            fputs("\\r", stdout);
        } else if (data[i] != '\0') {
            fputc(data[i], stdout);
        }
    }
    fputc('\n', stdout);
    fflush(stdout);
}

static void on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer unused) {
    (void)widget, (void)x, (void)y, (void)unused;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    print_line(drop_targets[info].target, bytes, length);
    if (--pending <= 0)
        gtk_drag_finish(context, TRUE, FALSE, time);
}

/* Asks for every kind of data it takes that the drag offers. */
static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer unused) {
    (void)x, (void)y, (void)unused;
    pending = 0;
    for (GList* offered = gdk_drag_context_list_targets(context); offered != NULL;
         offered = offered->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(offered->data));
        for (size_t i = 0; i < G_N_ELEMENTS(drop_targets); ++i) {
            if (strcmp(name, drop_targets[i].target) == 0) {
                ++pending;
                gtk_drag_get_data(widget, context, GDK_POINTER_TO_ATOM(offered->data), time);
            }
        }
        g_free(name);
    }
    if (pending == 0) {
        printf("dropped nothing\n");
        fflush(stdout);
        gtk_drag_finish(context, FALSE, FALSE, time);
    }
    return TRUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
    (void)view, (void)unused;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("ready\n");
        fflush(stdout);
    }
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 4) {
        fprintf(stderr, "usage: %s PAGE_FILE X Y\n", argv[0]);
        return 2;
    }
    gchar* page = NULL;
    if (!g_file_get_contents(argv[1], &page, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 300);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
    GtkWidget* halves = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(halves), TRUE);

    GtkWidget* view = webkit_web_view_new();
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "https://peer.example/");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_box_pack_start(GTK_BOX(halves), view, TRUE, TRUE, 0);

    GtkWidget* drop_area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(drop_area), gtk_label_new("drop here"));
    gtk_drag_dest_set(drop_area, GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT, drop_targets,
                      G_N_ELEMENTS(drop_targets),
                      GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    g_signal_connect(drop_area, "drag-drop", G_CALLBACK(on_drop), NULL);
    g_signal_connect(drop_area, "drag-data-received", G_CALLBACK(on_data_received), NULL);
    gtk_box_pack_start(GTK_BOX(halves), drop_area, TRUE, TRUE, 0);

    gtk_container_add(GTK_CONTAINER(window), halves);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_free(page);
    return 0;
}
