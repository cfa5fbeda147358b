// Notifications through the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus, spoken directly with GDBus.
//
// One thread named "notification" runs while there is work: notifications to send, calls
// waiting for their answer, or notifications waiting for a click. It sends every call
// asynchronously, so a slow or missing service never blocks anyone, and it ends itself once
// idle. The event loop's thread is never used.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "config/constants.hpp"
#include "core/process.hpp"
#include "core/utf8.hpp"
#include "notification/desktop_notification.hpp"
#include "notification/notifier.hpp"

namespace vq::notification {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Upper bound for one Notify call. A timeout arrives in on_notify_answer as an error, which still
// settles the notification, so flush() is not held up by a silent server beyond this.
constexpr int kCallTimeoutMs = 10'000;
// The server's capabilities are asked once per connection, briefly: a server that does not
// answer gets plain text.
constexpr int kCapabilitiesTimeoutMs = 2'000;
// Calls sent and not yet answered. With 40 jobs queued, drain() sends 32 and stops; each answer
// then frees one slot and drains again.
constexpr std::size_t kMaxInFlight = 32;
constexpr guint kIdleExitMs = 2'000;

struct Job {
    DesktopNotification notification;
    Notifier::OnClick on_click;
};

// Builds the argument tuple for Notify. The result is a floating GVariant, which
// g_dbus_connection_call takes over, so the caller must not unref it.
GVariant* notify_arguments(const DesktopNotification& n) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions travel as one flat list of key, label, key, label, so two actions become four
    // strings and the order within a pair matters.
    for (const auto& [key, label] : n.actions) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(n.desktop_entry.c_str()));
    if (n.sound_name) {
        g_variant_builder_add(&hints, "{sv}", "sound-name",
                              g_variant_new_string(n.sound_name->c_str()));
    }
    if (n.suppress_sound)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    // g_variant_new ends both builders, so they need no clearing. The 0 is the protocol's
    // "replaces nothing" and -1 leaves the display time to the server. The variadic arguments must
    // match the format string exactly in type and order, hence 0u for the "u".
    return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "", n.summary.c_str(),
                         n.body.c_str(), &actions, &hints, -1);
}

// Texts must be valid UTF-8 on the bus; anything else would make GVariant refuse the call.
DesktopNotification sanitised(DesktopNotification n) {
    n.app_name = repair_utf8(n.app_name);
    n.summary = repair_utf8(n.summary);
    n.body = repair_utf8(n.body);
    n.desktop_entry = repair_utf8(n.desktop_entry);
    for (auto& [key, label] : n.actions) {
        key = repair_utf8(key);
        label = repair_utf8(label);
    }
    return n;
}

// State is split in two: what show(), flush() and the destructor touch is guarded by mutex_, while
// the loop, connection, waiting clicks and timers belong to the notification thread and take no
// lock. A job goes from queue_ through drain() and send() to on_notify_answer(), and from there
// into waiting_ if a click is wanted.
class FreedesktopNotifier final : public Notifier {
  public:
    explicit FreedesktopNotifier(NotifierLimits limits) : limits_(limits) {}

    ~FreedesktopNotifier() override {
        std::thread old;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
            // Queued jobs are discarded here, so flush() has nothing left to wait for. Answers
            // that still come in find the count at zero, which settle_one() tolerates.
            outstanding_ = 0;
            settled_.notify_all();
            // Only a running thread has a valid context_ to wake. One that ended through on_idle()
            // just needs joining.
            if (running_)
                wake_locked();
            // The thread is moved out and joined after the lock is released, because drain() needs
            // mutex_ to see stopping_; joining under the lock would deadlock.
            old = std::move(thread_);
        }
        if (old.joinable())
            old.join();
    }

    void show(ToastContent content, OnClick on_click) override {
        DesktopNotification notification =
            desktop_notification_for(content, config::kIdentifier, static_cast<bool>(on_click));
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // A dropped job is never counted in outstanding_, so flush() does not wait for it.
        if (queue_.size() >= limits_.max_queued) {
            report_flood_locked();
            return;
        }
        queue_.push_back({sanitised(std::move(notification)), std::move(on_click)});
        ++outstanding_;
        if (running_) {
            wake_locked();
            return;
        }
        // The last thread decided to end and no longer needs the lock.
        if (thread_.joinable())
            thread_.join();
        running_ = true;
        // The new context has no wake source attached. A stale true here would make wake_locked()
        // skip attaching one, and jobs would stay in the queue.
        wake_pending_ = false;
        context_ = g_main_context_new();
        // The destructor joins the thread, so it never outlives this object.
        thread_ = std::thread([this, context = context_] { run(context); });
    }

    void flush(std::chrono::milliseconds limit) override {
        // Counts answers to Notify, not clicks: a notification still waiting for its click does
        // not hold this up. The wait releases mutex_, so the notification thread can settle jobs
        // meanwhile.
        std::unique_lock lock(mutex_);
        settled_.wait_for(lock, limit, [this] { return outstanding_ == 0; });
    }

  private:
    struct Waiting {
        OnClick on_click;
        gint64 deadline = 0;  // monotonic, microseconds
    };

    // Main loop of the "notification" thread; owns `context` and unrefs it at the end.
    void run(GMainContext* context) {
        name_this_thread("notification");
        // GDBus delivers replies and signals to the context that is thread-default when the call
        // or subscription is made. Without this push they would go to the global default context
        // and the callbacks would run on another thread.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);

        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error)
            g_error_free(error);
        if (connection_) {
            for (const char* name : {"ActionInvoked", "NotificationClosed"}) {
                subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                    connection_, kService, kInterface, name, kPath, nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE, &FreedesktopNotifier::on_signal, this, nullptr));
            }
        }
        if (connection_)
            ask_capabilities();
        // Handles jobs queued before the loop existed. With a connection, the capabilities
        // question is still pending, so this sends nothing yet; without one, it drops the queued
        // jobs at once.
        drain();
        g_main_loop_run(loop_);

        for (guint id : subscriptions_)
            g_dbus_connection_signal_unsubscribe(connection_, id);
        subscriptions_.clear();
        // Sources still attached die with the context; a later thread starts afresh.
        waiting_.clear();
        capabilities_pending_ = false;
        // The next thread may face a different server, so the answer about markup is not carried
        // over.
        body_markup_ = false;
        sweep_source_ = 0;
        idle_source_ = 0;
        in_flight_ = 0;
        if (connection_)
            g_object_unref(connection_);
        connection_ = nullptr;
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Once per flood: from the first notification dropped until the desktop has caught up and
    // the notification thread has ended.
    void report_flood_locked() {
        if (flood_reported_)
            return;
        flood_reported_ = true;
        std::fprintf(stderr,
                     "notification: more than %zu notifications are waiting for the desktop; "
                     "further ones are dropped until it catches up\n",
                     limits_.max_queued);
    }

    // Runs the drain on the notification thread; one wake at a time is enough, since a drain
    // takes everything queued.
    void wake_locked() {
        // The flag and the source go together under mutex_: true means a drain is still to come
        // that will see whatever has been queued.
        if (wake_pending_)
            return;
        wake_pending_ = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                static_cast<FreedesktopNotifier*>(data)->drain();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    // Sends queued notifications while fewer than the allowed number of calls are in flight.
    void drain() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                // Cleared in the same locked section that looks at the queue, so a job pushed
                // afterwards attaches a new wake and cannot be missed.
                wake_pending_ = false;
                if (stopping_) {
                    g_main_loop_quit(loop_);
                    return;
                }
                // Jobs wait for the capabilities answer because send() must know whether to escape
                // the body. Whatever stays queued here has a pending answer that will call drain()
                // again.
                if (queue_.empty() || in_flight_ >= kMaxInFlight || capabilities_pending_)
                    break;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called without the lock, since send() may reach settle_one(), which locks mutex_
            // itself.
            send(std::move(job));
        }
        consider_idle();
    }

    struct Call {
        FreedesktopNotifier* self;
        Notifier::OnClick on_click;
    };

    void settle_one() {
        std::lock_guard lock(mutex_);
        if (outstanding_ > 0 && --outstanding_ == 0)
            settled_.notify_all();
    }

    // Whether the server reads bodies as markup: then the page's text is escaped, so that
    // "<b>" and "&" show as written.
    void ask_capabilities() {
        capabilities_pending_ = true;
        g_dbus_connection_call(connection_, kService, kPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCapabilitiesTimeoutMs, nullptr,
                               &FreedesktopNotifier::on_capabilities, this);
    }

    // On error or timeout body_markup_ stays false and bodies are sent unescaped. The queue is
    // drained in either case, as jobs were held back for this answer.
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
        auto& self = *static_cast<FreedesktopNotifier*>(data);
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error)
            g_error_free(error);
        if (answer) {
            GVariantIter* capabilities = nullptr;
            const gchar* capability = nullptr;
            g_variant_get(answer, "(as)", &capabilities);
            // "&s" borrows each string from the answer, so the answer must not be unreferenced
            // before the loop ends.
            while (g_variant_iter_next(capabilities, "&s", &capability))
                self.body_markup_ = self.body_markup_ || g_strcmp0(capability, "body-markup") == 0;
            g_variant_iter_free(capabilities);
            g_variant_unref(answer);
        }
        self.capabilities_pending_ = false;
        if (self.loop_)
            self.drain();
    }

    void send(Job job) {
        if (!connection_) {
            settle_one();  // no session bus: dropped
            return;
        }
        if (body_markup_)
            job.notification.body = escape_body_markup(job.notification.body);
        ++in_flight_;
        // Owned by the pending call until on_notify_answer() takes it back into a unique_ptr.
        auto* call = new Call{this, std::move(job.on_click)};
        g_dbus_connection_call(connection_, kService, kPath, kInterface, "Notify",
                               notify_arguments(job.notification), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                               &FreedesktopNotifier::on_notify_answer, call);
    }

    static void on_notify_answer(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        FreedesktopNotifier& self = *call->self;
        --self.in_flight_;
        // Settled before the result is read: an error counts as an answer too, otherwise flush()
        // would wait out its whole limit.
        self.settle_one();
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error)
            g_error_free(error);
        if (answer) {
            guint32 id = 0;
            g_variant_get(answer, "(u)", &id);
            g_variant_unref(answer);
            // Registered before drain(), so the idle check at its end already sees the waiting
            // entry.
            if (call->on_click && self.loop_)
                self.wait_for_click(id, std::move(call->on_click));
        }
        if (self.loop_)
            self.drain();
    }

    void wait_for_click(guint32 id, OnClick on_click) {
        const gint64 deadline =
            g_get_monotonic_time() +
            std::chrono::duration_cast<std::chrono::microseconds>(limits_.click_wait).count();
        // If the server hands out an id again, the new callback replaces the old one.
        waiting_[id] = {std::move(on_click), deadline};
        while (waiting_.size() > limits_.max_waiting) {
            // The map is ordered by server id, which need not follow age, so the oldest is found
            // by deadline. Each entry gets the same wait, so the earliest deadline belongs to the
            // one registered first. With a limit of 256, the 257th entry pushes one out without
            // calling it.
            auto oldest = waiting_.begin();
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                if (it->second.deadline < oldest->second.deadline)
                    oldest = it;
            }
            waiting_.erase(oldest);
        }
        if (sweep_source_ == 0) {
            // The sweep period is the click wait held between 10 and 1000 ms: ten minutes gives
            // 1000, 200 ms gives 200, zero gives 10. An entry can therefore outlive its deadline
            // by about one period.
            const auto period = std::min<std::chrono::milliseconds::rep>(
                1000, std::max<std::chrono::milliseconds::rep>(10, limits_.click_wait.count()));
            sweep_source_ = add_timeout(static_cast<guint>(period), &FreedesktopNotifier::on_sweep);
        }
    }

    guint add_timeout(guint ms, GSourceFunc function) {
        // g_timeout_add would attach to the global default context, so the source is made and
        // attached by hand. Attached ids are never 0, which lets 0 mean "no timer" in the fields
        // that hold them.
        GSource* source = g_timeout_source_new(ms);
        g_source_set_callback(source, function, this, nullptr);
        const guint id = g_source_attach(source, g_main_loop_get_context(loop_));
        g_source_unref(source);
        return id;
    }

    static gboolean on_sweep(gpointer data) {
        auto& self = *static_cast<FreedesktopNotifier*>(data);
        const gint64 now = g_get_monotonic_time();
        std::erase_if(self.waiting_,
                      [now](const auto& entry) { return entry.second.deadline <= now; });
        if (!self.waiting_.empty())
            return G_SOURCE_CONTINUE;
        // Cleared so that the next wait_for_click() starts a new sweep.
        self.sweep_source_ = 0;
        self.consider_idle();
        return G_SOURCE_REMOVE;
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* parameters, gpointer data) {
        auto& self = *static_cast<FreedesktopNotifier*>(data);
        if (g_strcmp0(signal, "ActionInvoked") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* key = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &key);
            // Ids that are not waiting here are ignored, such as those of notifications shown
            // without a click callback.
            const auto found = self.waiting_.find(id);
            if (found == self.waiting_.end())
                return;
            auto click = click_id_for_action(key);
            if (!click)
                return;  // not an action we offered: keep waiting
            // Taken out and erased before the call, so a second signal for the same id finds
            // nothing. mutex_ is not held, so the callback may call show().
            OnClick on_click = std::move(found->second.on_click);
            self.waiting_.erase(found);
            on_click(std::move(*click));
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            self.waiting_.erase(id);
        }
        self.consider_idle();
    }

    // Arms the idle timer when nothing is left to do; the thread ends if it stays so.
    void consider_idle() {
        // The queue is not looked at here, since that needs mutex_; on_idle() does so before
        // ending the thread.
        if (in_flight_ > 0 || capabilities_pending_ || !waiting_.empty() || idle_source_ != 0)
            return;
        idle_source_ = add_timeout(kIdleExitMs, &FreedesktopNotifier::on_idle);
    }

    // New work does not cancel the timer, so everything is checked again here. A timer armed at 0
    // s ends the thread at 2 s even if a notification was sent and answered at 1.9 s, provided no
    // click is awaited; the next show() starts a new thread.
    static gboolean on_idle(gpointer data) {
        auto& self = *static_cast<FreedesktopNotifier*>(data);
        self.idle_source_ = 0;
        if (self.in_flight_ > 0 || self.capabilities_pending_ || !self.waiting_.empty())
            return G_SOURCE_REMOVE;
        // The empty queue and running_ = false are one step under the lock. A show() before it
        // leaves a job that keeps the thread alive; one after it sees running_ false and starts a
        // new thread.
        std::lock_guard lock(self.mutex_);
        if (!self.queue_.empty())
            return G_SOURCE_REMOVE;
        self.running_ = false;
        self.flood_reported_ = false;
        g_main_loop_quit(self.loop_);
        return G_SOURCE_REMOVE;
    }

    const NotifierLimits limits_;

    // Shared with callers of show().
    std::mutex mutex_;
    std::deque<Job> queue_;
    std::size_t outstanding_ = 0;  // queued or in flight
    std::condition_variable settled_;
    bool running_ = false;
    bool stopping_ = false;
    bool wake_pending_ = false;
    bool flood_reported_ = false;
    // Valid only while running_ is true, as the thread drops the reference when it ends.
    GMainContext* context_ = nullptr;
    std::thread thread_;

    // The notification thread's own.
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<guint> subscriptions_;
    std::size_t in_flight_ = 0;
    bool capabilities_pending_ = false;
    bool body_markup_ = false;
    // Keyed by the id the server returned from Notify.
    std::map<guint32, Waiting> waiting_;
    guint sweep_source_ = 0;
    guint idle_source_ = 0;
};

}  // namespace

std::shared_ptr<Notifier> make_desktop_notifier(NotifierLimits limits) {
    // Starts no thread and opens no connection; the first show() does both.
    return std::make_shared<FreedesktopNotifier>(limits);
}

}  // namespace vq::notification
