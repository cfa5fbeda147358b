// A backend with no display: it keeps each window's state in memory, records every call that
// changes something, and runs posted work in order until quit() or until nothing is left.

#include <deque>
#include <mutex>
#include <thread>

#include "shell/headless/headless.hpp"

namespace vq::shell::backend {

// The plan is kept whole because later calls read the title, the event callbacks and the page
// scripts from it. These fields are not covered by the backend's mutex.
struct NativeWindow {
    WindowPlan plan;
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool focused = false;
    bool destroyed = false;
    // Counts only while fullscreen is set as well; see is_fullscreen_by_page.
    bool fullscreen_by_page = false;
    // A new window has this size until set_inner_size, fire_resized or change gives it another.
    PhysicalSize inner{800, 600};
    PhysicalPosition outer;
    std::string url;
};

}  // namespace vq::shell::backend

namespace vq::shell {

namespace {

using backend::NativeWindow;

// State shared by all windows, guarded by the mutex. The mutex is not recursive, so callbacks and
// posted work run with it released: they may well call back into functions here that lock it.
struct Backend {
    std::mutex mutex;
    // Holds the id of no thread until init runs, so is_main_thread answers false before that.
    std::thread::id main_thread;
    std::deque<std::function<void()>> posted;
    bool quit_requested = false;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<NativeWindow>> windows;
    std::optional<std::string> next_window_failure;
    std::function<int(backend::SessionEnd)> session_end;
    std::vector<backend::MonitorInfo> monitors;
    double scale = 1;
    bool positions_known = true;
};

Backend& the_backend() {
    static Backend instance;
    return instance;
}

// Takes the lock itself, so a caller that already holds it must push to calls directly, as init
// and quit do.
void record(std::string call) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.calls.push_back(std::move(call));
}

// Puts the window's title after the call: showing a window titled Main is recorded as "show:Main".
void record(const NativeWindow& window, std::string_view call) {
    record(std::string(call) + ":" + window.plan.title);
}

// Hands out the oldest work, or nothing once quit was asked for or the queue is empty. The work is
// moved out under the lock and run by the caller without it, so it may itself post or quit.
std::optional<std::function<void()>> next_posted() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    if (b.quit_requested || b.posted.empty())
        return std::nullopt;
    auto work = std::move(b.posted.front());
    b.posted.pop_front();
    return work;
}

void destroy(NativeWindow& window) {
    if (window.destroyed)
        return;
    // Set before the callback, so a listener that closes the window again does not get a second
    // destroyed event.
    window.destroyed = true;
    window.visible = false;
    if (window.plan.events.destroyed)
        window.plan.events.destroyed();
}

}  // namespace

namespace backend {

// Makes the calling thread the main one and clears an earlier quit, so that run can process work
// again. Recorded calls and work already posted are kept.
Result<void> init(Settings) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.main_thread = std::this_thread::get_id();
    b.quit_requested = false;
    b.calls.push_back("init");
    return {};
}

// Calls ready before any posted work: if A was posted earlier and ready posts B, the order is
// ready, A, B. It returns when the queue is empty instead of waiting for more, and a quit from
// ready leaves the queue untouched.
void run(std::function<void()> ready) {
    record("run");
    ready();
    while (auto work = next_posted())
        (*work)();
    record("loop ended");
}

// Can be called from any thread. Work posted after run has returned stays queued until the next
// run or a reset.
void post(std::function<void()> work) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.posted.push_back(std::move(work));
}

void begin_launch_activation(std::string_view token) {
    // An empty token means there is no activation to speak of, so nothing is recorded.
    if (!token.empty())
        record("launch activation " + std::string(token));
}

void end_launch_activation(std::string_view token) {
    if (!token.empty())
        record("launch feedback ended " + std::string(token));
}

// Lets the work now running finish; what is still queued is not run, but stays in the queue.
void quit() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.quit_requested = true;
    b.calls.push_back("quit");
}

// Only stored here; headless::end_session is what calls it.
void on_session_end(std::function<int(SessionEnd)> end) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.session_end = std::move(end);
}

bool is_main_thread() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return std::this_thread::get_id() == b.main_thread;
}

Result<std::shared_ptr<NativeWindow>> create_window(WindowPlan plan) {
    auto& b = the_backend();
    {
        // The block ends the lock before record takes it again further down.
        std::lock_guard lock(b.mutex);
        if (b.next_window_failure) {
            std::string message = std::move(*b.next_window_failure);
            // The failure is used up by one call, so the next window is created as usual. A failed
            // attempt leaves no "create" in the record.
            b.next_window_failure.reset();
            return fail(std::move(message));
        }
    }
    auto window = std::make_shared<NativeWindow>();
    // Must come before the record call, which reads the title from the window's plan.
    window->plan = std::move(plan);
    record(*window, "create");
    std::lock_guard lock(b.mutex);
    // The backend holds a reference of its own, so the window can still be inspected after the
    // caller lets go of it, until reset.
    b.windows.push_back(window);
    return window;
}

void set_page_scripts(NativeWindow& window, std::vector<PageScript> scripts) {
    // Replaces the whole list in the plan, where plan_of shows the new scripts.
    window.plan.page_scripts = std::move(scripts);
    record(window, "set_page_scripts");
}

void show(NativeWindow& window) {
    window.visible = true;
    record(window, "show");
}
void hide(NativeWindow& window) {
    window.visible = false;
    record(window, "hide");
}
// Sets the flag without raising focus_changed and without taking focus from other windows;
// fire_focus is the one that raises the event.
void focus(NativeWindow& window) {
    window.focused = true;
    record(window, "focus");
}
// Raises close_requested and then destroys the window whatever the listener does. Closing it again
// records and asks again, but destroyed is raised only once.
void close(NativeWindow& window) {
    record(window, "close");
    if (window.plan.events.close_requested)
        window.plan.events.close_requested();
    destroy(window);
}
void unminimize(NativeWindow& window) {
    window.minimized = false;
    record(window, "unminimize");
}
// Changes the flag and the record only; no resized or moved event follows, and the size stays as
// it was.
void set_maximized(NativeWindow& window, bool maximized) {
    window.maximized = maximized;
    record(window, maximized ? "maximize" : "unmaximize");
}
void set_fullscreen(NativeWindow& window, bool fullscreen) {
    window.fullscreen = fullscreen;
    record(window, fullscreen ? "fullscreen" : "unfullscreen");
}
void set_decorated(NativeWindow& window, bool decorated) {
    window.decorated = decorated;
    record(window, decorated ? "decorate" : "undecorate");
}

PhysicalSize inner_size(const NativeWindow& window) {
    return window.inner;
}
void set_inner_size(NativeWindow& window, PhysicalSize size) {
    // Recorded before the event is raised, so the request, such as "set_inner_size 640x480:Main",
    // stands ahead of anything the listener causes.
    record(window,
           "set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    headless::fire_resized(window, size);
}
PhysicalPosition outer_position(const NativeWindow& window) {
    return window.outer;
}
void set_outer_position(NativeWindow& window, PhysicalPosition position) {
    // The same order as for the size: the record first, then the moved event, which is delivered
    // before this returns.
    record(window,
           "set_outer_position " + std::to_string(position.x) + "," + std::to_string(position.y));
    headless::fire_moved(window, position);
}
// Windows here have no frame, so outer and inner size are the same, as are outer and inner
// position.
PhysicalSize outer_size(const NativeWindow& window) {
    return window.inner;
}
PhysicalPosition inner_position(const NativeWindow& window) {
    return window.outer;
}
// One scale serves every window; set_monitors sets it.
double scale_factor(const NativeWindow&) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return b.scale;
}
std::string title(const NativeWindow& window) {
    return window.plan.title;
}

bool is_maximized(const NativeWindow& window) {
    return window.maximized;
}
bool is_minimized(const NativeWindow& window) {
    return window.minimized;
}
bool is_visible(const NativeWindow& window) {
    return window.visible;
}
bool is_decorated(const NativeWindow& window) {
    return window.decorated;
}
bool is_fullscreen(const NativeWindow& window) {
    return window.fullscreen;
}
bool is_fullscreen_by_page(const NativeWindow& window) {
    // Leaving full screen does not clear fullscreen_by_page, so both flags are needed for a true
    // answer.
    return window.fullscreen && window.fullscreen_by_page;
}
bool is_focused(const NativeWindow& window) {
    return window.focused;
}
bool knows_position(const NativeWindow&) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return b.positions_known;
}
// This and the following answers are constants, as no call here changes such a property.
bool is_resizable(const NativeWindow&) {
    return true;
}
bool is_always_on_top(const NativeWindow&) {
    return false;
}
bool is_closable(const NativeWindow&) {
    return true;
}
bool is_enabled(const NativeWindow&) {
    return true;
}
bool is_maximizable(const NativeWindow&) {
    return true;
}
bool is_minimizable(const NativeWindow&) {
    return true;
}
std::string theme(const NativeWindow&) {
    return "light";
}

std::string url(const NativeWindow& window) {
    return window.url;
}
void load_url(NativeWindow& window, std::string_view url) {
    // Nothing is fetched: the address is stored, so url returns it at once, and the record gets it
    // too.
    window.url = std::string(url);
    record(window, "load_url " + window.url);
}
// Only the fact of the call is recorded, not the text of the script.
void evaluate_script(NativeWindow& window, std::string_view) {
    record(window, "evaluate_script");
}
PhysicalPosition webview_position(const NativeWindow&) {
    return {};
}
PhysicalSize webview_size(const NativeWindow& window) {
    return window.inner;
}

std::vector<MonitorInfo> available_monitors(const NativeWindow&) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return b.monitors;
}
std::optional<MonitorInfo> current_monitor(const NativeWindow& window) {
    // Goes by the window's outer position alone, not by the largest overlap: if that corner lies
    // on no monitor, the result is empty even when the rest of the window is on one.
    return monitor_from_point(window, window.outer.x, window.outer.y);
}
std::optional<MonitorInfo> primary_monitor(const NativeWindow&) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    if (b.monitors.empty())
        return std::nullopt;
    // The first monitor handed to set_monitors counts as the primary one.
    return b.monitors.front();
}
std::optional<MonitorInfo> monitor_from_point(const NativeWindow&, double x, double y) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    for (const MonitorInfo& monitor : b.monitors) {
        // The far edges are excluded: with monitors 1920 wide at x 0 and x 1920, the point 1920
        // belongs to the second. Adding the size as a double keeps a negative start from wrapping
        // in unsigned arithmetic. Where monitors overlap, the first in the list wins.
        if (x >= monitor.position.x && x < monitor.position.x + double(monitor.size.width) &&
            y >= monitor.position.y && y < monitor.position.y + double(monitor.size.height)) {
            return monitor;
        }
    }
    return std::nullopt;
}
std::optional<PhysicalPosition> cursor_position(const NativeWindow&) {
    return std::nullopt;
}

}  // namespace backend

namespace headless {

std::vector<std::string> calls() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return b.calls;
}

// Returns the shared state to its defaults between uses, apart from main_thread, which keeps its
// value from init. Windows are let go without a destroyed event, and one still held elsewhere
// stays usable.
void reset() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.calls.clear();
    b.windows.clear();
    b.posted.clear();
    b.quit_requested = false;
    b.next_window_failure.reset();
    b.monitors.clear();
    b.scale = 1;
    b.positions_known = true;
    b.session_end = nullptr;
}

// Lists windows in order of creation, including destroyed ones, which stay until reset.
std::vector<std::shared_ptr<NativeWindow>> windows() {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    return b.windows;
}

// Returns a reference into the window, valid only as long as the window itself.
const backend::WindowPlan& plan_of(const NativeWindow& window) {
    return window.plan;
}

void fail_next_window(std::string message) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    // Holds one message: a second call before the next create_window replaces the first.
    b.next_window_failure = std::move(message);
}

void set_positions_known(bool known) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.positions_known = known;
}

void set_monitors(std::vector<backend::MonitorInfo> monitors, double scale_factor) {
    auto& b = the_backend();
    std::lock_guard lock(b.mutex);
    b.monitors = std::move(monitors);
    b.scale = scale_factor;
}

// Sets only the fields that have a value and leaves the others alone. It raises no event and
// records nothing, so listeners do not hear of the change.
void change(NativeWindow& window, const WindowChange& what) {
    window.visible = what.visible.value_or(window.visible);
    window.maximized = what.maximized.value_or(window.maximized);
    window.minimized = what.minimized.value_or(window.minimized);
    window.fullscreen = what.fullscreen.value_or(window.fullscreen);
    window.fullscreen_by_page = what.fullscreen_by_page.value_or(window.fullscreen_by_page);
    window.decorated = what.decorated.value_or(window.decorated);
    window.inner = what.inner_size.value_or(window.inner);
    window.outer = what.outer_position.value_or(window.outer);
}

void fire_moved(NativeWindow& window, PhysicalPosition outer_position) {
    // Stored before the callback, so a listener that asks for outer_position gets the new place.
    window.outer = outer_position;
    if (window.plan.events.moved)
        window.plan.events.moved(outer_position);
}

void fire_resized(NativeWindow& window, PhysicalSize inner_size) {
    // As with a move, the new size is in place before the listener runs.
    window.inner = inner_size;
    if (window.plan.events.resized)
        window.plan.events.resized(inner_size);
}

void fire_focus(NativeWindow& window, bool focused) {
    window.focused = focused;
    if (window.plan.events.focus_changed)
        window.plan.events.focus_changed(focused);
}

// Takes the same path as close, but records no "close", since here the user and not the program
// closes the window.
void fire_user_close(NativeWindow& window) {
    if (window.plan.events.close_requested)
        window.plan.events.close_requested();
    destroy(window);
}

int end_session(backend::SessionEnd how) {
    std::function<int(backend::SessionEnd)> end;
    {
        auto& b = the_backend();
        std::lock_guard lock(b.mutex);
        // Copied under the lock and called after it is released, because the handler may use
        // functions that take the same lock. Without a handler the result is -1.
        end = b.session_end;
    }
    return end ? end(how) : -1;
}

}  // namespace headless

}  // namespace vq::shell
