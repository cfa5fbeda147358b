// The window outlives its engine: a web process that ended is replaced by loading the page
// again, a page of the window's own that could not be loaded gives way to the local fallback
// page, and F5 or Ctrl+R reload whatever is shown, a dead page included. What to do is decided
// by the portable engine-recovery rules; this file reports what the engine said and applies it.

#include "shell/gtk/engine_recovery_gtk.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <glib-unix.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "shell/engine_recovery.hpp"

namespace vq::shell::gtk {

namespace {

constexpr const char* kRestartsKey = "vq-engine-restarts";
constexpr const char* kNetworkWatchKey = "vq-network-process-watch";
// The kernel keeps the first 15 characters of a process name.
constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";

bool is_web_address(const boost::urls::url_view& url) {
    const auto scheme = url.scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

// The address the web view shows, as the engine reports it.
std::string shown_address(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    return uri == nullptr ? std::string() : std::string(uri);
}

// The address of the page the web view last showed: a failed load leaves it in place.
std::string committed_address(WebKitWebView* web_view) {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(web_view));
    const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri == nullptr ? std::string() : std::string(uri);
}

struct PendingFallback {
    WebKitWebView* web_view;
    std::string address;
    std::string failed_page;
};

// Shows the fallback page at address for the failed page later, from the main loop: the engine
// is still inside the failed load that asked.
void show_fallback_soon(WebKitWebView* web_view, std::string address, std::string failed_page) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<PendingFallback*>(data);
            show_local_page(pending->web_view, pending->address, pending->failed_page);
            g_object_unref(pending->web_view);
            delete pending;
            return G_SOURCE_REMOVE;
        },
        new PendingFallback{WEBKIT_WEB_VIEW(g_object_ref(web_view)), std::move(address),
                            std::move(failed_page)});
}

// Loads the window's page again. A window that never showed a page loads the one it was
// asked for (the engine's reload would do nothing there); the user's reload of the fallback
// page loads the page it stands in for.
void load_the_page_again(WebKitWebView* web_view, bool bypass_cache, bool users_own) {
    const std::string committed = committed_address(web_view);
    const std::string instead =
        committed.empty()
            ? page_to_return_to(shown_address(web_view))
            : (users_own ? page_for_users_reload(committed, local_page_stands_for(web_view)) : "");
    if (instead.empty()) {
        reload_for_the_program(web_view, bypass_cache);
    } else {
        load_for_the_program(web_view, instead);
    }
}

const char* end_reason_name(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "was ended";
    }
    return "ended";
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto& window = *static_cast<NativeWindow*>(data);
    // Their pending fetches hold the engine's messages, and with them the dead process's
    // connection; their mailboxes would fill for no one.
    if (window.events.documents_gone)
        window.events.documents_gone();
    auto& restarts =
        *static_cast<EngineRestarts*>(g_object_get_data(G_OBJECT(web_view), kRestartsKey));
    switch (restarts.on_end(EngineRestarts::Clock::now())) {
        case Recovery::Reload:
            std::fprintf(stderr, "the page's web process %s; loading the page again\n",
                         end_reason_name(reason));
            load_the_page_again(web_view, false, false);
            break;
        case Recovery::ShowFallback:
            std::fprintf(stderr,
                         "the page's web process %s again; it is not loaded again until the "
                         "user asks\n",
                         end_reason_name(reason));
            show_fallback_soon(web_view, fallback_page_address(FallbackReason::CrashLoop),
                               page_to_return_to(shown_address(web_view)));
            break;
    }
}

bool is_reload_key(const GdkEventKey* event, bool& bypass_cache) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint without_shift = modifiers & ~GDK_SHIFT_MASK;
    bypass_cache = (modifiers & GDK_SHIFT_MASK) != 0;
    switch (event->keyval) {
        case GDK_KEY_F5:
            if (without_shift == GDK_CONTROL_MASK)
                bypass_cache = true;
            return without_shift == 0 || without_shift == GDK_CONTROL_MASK;
        case GDK_KEY_r:
        case GDK_KEY_R:
            return without_shift == GDK_CONTROL_MASK;
        default:
            return false;
    }
}

// Handled by the window before the page sees the key, so it works while the page is dead too.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    bool bypass_cache = false;
    if (!is_reload_key(event, bypass_cache))
        return FALSE;
    load_the_page_again(static_cast<WebKitWebView*>(data), bypass_cache, true);
    return TRUE;
}

// The engine's network process, a child of this program: the first one whose name says so.
pid_t find_network_process() {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    for (; !error && tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
        std::ifstream children(tasks->path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == kNetworkProcessName)
                return child;
        }
    }
    return 0;
}

// Watches the network process of a web view's page. The engine starts a new one when the old
// ends, but the page's web process keeps its broken connection: its loads fail and the page
// hangs, and no signal says so. Ending that web process as well lets the window's recovery
// load the page again in a new one, which connects to the new network process.
//
// It also bounds the engine's temporary files, which that process writes for blobs stored in
// IndexedDB (a partner's among them) and which no memory limit sees: past the limit the process
// is ended, and with it what the pages stored.
struct NetworkProcessWatch {
    WebKitWebView* web_view;
    int process_fd = -1;
    guint source = 0;
    guint temporary_files_check = 0;

    void arm() {
        if (source != 0)
            return;
        const pid_t pid = find_network_process();
        if (pid == 0)
            return;
        process_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (process_fd < 0)
            return;
        source = g_unix_fd_add(process_fd, G_IO_IN, &NetworkProcessWatch::on_end, this);
    }
    void disarm() {
        if (source != 0)
            g_source_remove(source);
        source = 0;
        if (process_fd >= 0)
            close(process_fd);
        process_fd = -1;
    }
    ~NetworkProcessWatch() {
        disarm();
        if (temporary_files_check != 0)
            g_source_remove(temporary_files_check);
    }

    // As often as the engine checks its processes' memory.
    void check_temporary_files_every_second() {
        temporary_files_check =
            g_timeout_add_seconds(1, &NetworkProcessWatch::on_temporary_files_check, this);
    }

    static gboolean on_temporary_files_check(gpointer data) {
        auto* watch = static_cast<NetworkProcessWatch*>(data);
        const std::string& folder = engine_temporary_folder();
        if (folder.empty() || watch->process_fd < 0)
            return G_SOURCE_CONTINUE;
        const TemporaryFilesUse use =
            measure_temporary_files(folder, kEngineLimits.temporary_files_count);
        if (answer_for_temporary_files(use, kEngineLimits) ==
            TemporaryFilesAnswer::EndNetworkProcess) {
            std::fprintf(stderr,
                         "the engine's temporary files went over their limit (%llu MiB in %zu "
                         "files); ending the engine's network process\n",
                         static_cast<unsigned long long>(use.bytes >> 20), use.files);
            // The watched process itself, by its descriptor: never another that took its id.
            syscall(SYS_pidfd_send_signal, watch->process_fd, SIGKILL, nullptr, 0);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_end(gint, GIOCondition, gpointer data) {
        auto* watch = static_cast<NetworkProcessWatch*>(data);
        close(watch->process_fd);
        watch->process_fd = -1;
        watch->source = 0;
        // The files of a process that ended are nobody's.
        empty_engine_temporary_folder();
        // The page's web process keeps its dead connection and would neither load nor answer:
        // it is ended too, and its end is counted and answered like any other.
        std::fprintf(stderr,
                     "the engine's network process ended; ending the page's web process too\n");
        webkit_web_view_terminate_web_process(watch->web_view);
        return G_SOURCE_REMOVE;
    }
};

// The new network process starts with the new page's first load.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<NetworkProcessWatch*>(data)->arm();
}

}  // namespace

gboolean show_failed_own_page(NativeWindow& window, const boost::urls::url_view& target,
                              LoadFailure failure) {
    switch (page_for_failed_load(failure, is_web_address(target))) {
        case FailedLoadShows::EnginePage:
            return FALSE;
        case FailedLoadShows::CurrentPage:
            return TRUE;
        case FailedLoadShows::FallbackPage:
            show_fallback_soon(window.web_view,
                               fallback_page_after_failure(committed_address(window.web_view)),
                               std::string(target.buffer()));
            return TRUE;
    }
    return FALSE;
}

void attach_engine_recovery(NativeWindow& window) {
    auto* restarts = new EngineRestarts();
    g_object_set_data_full(G_OBJECT(window.web_view), kRestartsKey, restarts,
                           [](gpointer data) { delete static_cast<EngineRestarts*>(data); });
    g_signal_connect(window.web_view, "web-process-terminated",
                     G_CALLBACK(on_web_process_terminated), &window);
    auto* network = new NetworkProcessWatch{window.web_view};
    g_object_set_data_full(G_OBJECT(window.web_view), kNetworkWatchKey, network,
                           [](gpointer data) { delete static_cast<NetworkProcessWatch*>(data); });
    network->arm();
    network->check_temporary_files_every_second();
    g_signal_connect(window.web_view, "load-changed", G_CALLBACK(on_load_changed), network);
    g_signal_connect_object(window.window, "key-press-event", G_CALLBACK(on_key_press),
                            window.web_view, static_cast<GConnectFlags>(0));
}

}  // namespace vq::shell::gtk
