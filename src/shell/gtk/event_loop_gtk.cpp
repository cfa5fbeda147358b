/*
 * Runs the GTK main loop and feeds it closures that any thread may queue. init() comes first, on
 * the thread that will call run(), because it records that thread's id and starts GTK.
 */
#include <gtk/gtk.h>

#include <thread>

#include "shell/backend.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::backend {

namespace {

std::thread::id main_thread_id;
Settings the_settings;

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    // Each closure runs once: removing the source makes GLib call free_posted, which deletes it.
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

Result<void> init(Settings settings) {
    main_thread_id = std::this_thread::get_id();
    the_settings = std::move(settings);
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display (is DISPLAY set?)");
    }
    return {};
}

const Settings& settings() {
    return the_settings;
}

bool is_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void post(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    free_posted);
}

void quit() {
    // Outside a running loop this does nothing, and a quit before run() is not remembered.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void run(std::function<void()> ready) {
    // Priority -100 puts ready ahead of work posted earlier at the default 0.
    g_idle_add_full(G_PRIORITY_HIGH, run_posted, new std::function<void()>(std::move(ready)),
                    free_posted);
    gtk_main();
    gtk::empty_engine_temporary_folder();
}

}  // namespace vq::shell::backend
