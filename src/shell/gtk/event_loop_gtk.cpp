#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core/fatal.hpp"
#include "shell/app_state.hpp"

namespace vq::shell::backend {

namespace {

std::thread::id main_thread_id;
int loop_exit_status = 0;

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

Result<void> init_event_loop() {
    main_thread_id = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display (is DISPLAY set?)");
    }
    return {};
}

bool is_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void post(std::function<void()> work) {
    // Always queued, also from the main thread: posted work never runs inside its poster.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                    free_posted);
}

void quit(int status) {
    loop_exit_status = status;
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void run(const std::shared_ptr<AppState>& app) {
    // The ready event: the first thing the loop does, exactly once.
    auto* ready = new std::function<void()>([app] {
        if (!app->setup)
            return;
        if (auto ok = app->setup(AppHandle(app)); !ok) {
            fatal("Failed to setup app: " + ok.error().message);
        }
    });
    g_idle_add_full(G_PRIORITY_HIGH, run_posted, ready, free_posted);
    gtk_main();

    AppHandle handle(app);
    for (const auto& extension : app->extensions_snapshot()) {
        if (extension->on_exit)
            extension->on_exit(handle);
    }
    handle.cleanup_before_exit();
    std::fflush(stdout);
    std::fflush(stderr);
    // Background tasks (the update check) are abandoned with the process, never waited for.
    ::_exit(loop_exit_status);
}

}  // namespace vq::shell::backend
