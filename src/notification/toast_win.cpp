// Notifications as Windows toasts, through WinRT: the toast document the portable code builds,
// loaded into an XML document, shown by a toast notifier for the program's application
// user-model id.
//
// One thread named "notification" runs while there is work: toasts to show, or toasts waiting
// for a click. The toast classes report activation and dismissal on threads of Windows' own;
// those handlers only look up the waiting toast and call its click back. The activation
// factories are fetched once and kept, with the process's multithreaded apartment held open
// for them, for as long as the notifier lives. The event loop's thread is never used.

#include <windows.h>

#include <roapi.h>
#include <winstring.h>

#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "config/constants.hpp"
#include "core/com_object_win.hpp"
#include "core/executable_path.hpp"
#include "core/process.hpp"
#include "core/wide_text.hpp"
#include "notification/desktop_notification.hpp"
#include "notification/notifier.hpp"
#include "notification/windows_version.hpp"

namespace vq::notification {

namespace {

using ABI::Windows::Data::Xml::Dom::IXmlDocument;
using ABI::Windows::Data::Xml::Dom::IXmlDocumentIO;
using ABI::Windows::Foundation::ITypedEventHandler;
using ABI::Windows::UI::Notifications::IToastActivatedEventArgs;
using ABI::Windows::UI::Notifications::IToastDismissedEventArgs;
using ABI::Windows::UI::Notifications::IToastNotification;
using ABI::Windows::UI::Notifications::IToastNotificationFactory;
using ABI::Windows::UI::Notifications::IToastNotificationManagerStatics;
using ABI::Windows::UI::Notifications::IToastNotifier;
using ABI::Windows::UI::Notifications::ToastDismissedEventArgs;
using ABI::Windows::UI::Notifications::ToastNotification;

using ActivatedHandler = ITypedEventHandler<ToastNotification*, IInspectable*>;
using DismissedHandler = ITypedEventHandler<ToastNotification*, ToastDismissedEventArgs*>;

constexpr std::chrono::milliseconds kPauseAfterShow(10);
constexpr std::chrono::seconds kIdleExit(2);

// One owned reference to a COM object.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* held) : held_(held) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            held_ = std::exchange(other.held_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (held_)
            std::exchange(held_, nullptr)->Release();
    }
    T* get() const { return held_; }
    T* operator->() const { return held_; }
    explicit operator bool() const { return held_ != nullptr; }
    // For an out parameter; drops what was held.
    T** put() {
        reset();
        return &held_;
    }
    template <class U>
    Ref<U> as() const {
        Ref<U> out;
        if (held_)
            held_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
        return out;
    }

  private:
    T* held_ = nullptr;
};

class HString {
  public:
    explicit HString(std::wstring_view text) {
        if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &held_)))
            held_ = nullptr;
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() { WindowsDeleteString(held_); }
    HSTRING get() const { return held_; }

  private:
    HSTRING held_ = nullptr;
};

std::string text_of(HSTRING text) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    return raw ? narrow(std::wstring_view(raw, length)) : std::string();
}

// XML 1.0 has no place for most control characters, and a document holding one would not load:
// they show as U+FFFD instead, so the rest of the text still reaches the user.
std::string xml_safe(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f)
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

ToastContent xml_safe(ToastContent content) {
    content.title = xml_safe(std::move(content.title));
    content.subtitle = xml_safe(std::move(content.subtitle));
    content.body = xml_safe(std::move(content.body));
    for (ToastButton& button : content.buttons) {
        button.id = xml_safe(std::move(button.id));
        button.title = xml_safe(std::move(button.title));
    }
    return content;
}

// What the toasts waiting for a click share with the handlers that Windows calls.
struct Waiting {
    struct Entry {
        Notifier::OnClick on_click;
        std::chrono::steady_clock::time_point deadline;
        Ref<IToastNotification> toast;
        EventRegistrationToken activated{};
        EventRegistrationToken dismissed{};
    };
    std::mutex mutex;
    std::map<std::uint64_t, Entry> entries;  // by the order they were shown in

    // The entry's click, once: whatever comes first (a click, a dismissal, the end of the
    // wait) takes the entry away.
    std::optional<Entry> take(std::uint64_t id) {
        std::lock_guard lock(mutex);
        const auto found = entries.find(id);
        if (found == entries.end())
            return std::nullopt;
        Entry entry = std::move(found->second);
        entries.erase(found);
        return entry;
    }
};

void stop_listening(Waiting::Entry& entry) {
    if (!entry.toast)
        return;
    entry.toast->remove_Activated(entry.activated);
    entry.toast->remove_Dismissed(entry.dismissed);
    entry.toast.reset();
}

// A handler object for one toast event; `Interface` is the event's delegate. Windows may call it
// from any thread: it is agile.
template <class Interface, class Sender, class Args, class Fn>
class EventHandler final : public ComObject<Interface, IAgileObject> {
  public:
    explicit EventHandler(Fn fn) : fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Sender, Args args) override {
        fn_(args);
        return S_OK;
    }

  private:
    Fn fn_;
};

template <class Interface, class Sender, class Args, class Fn>
Ref<Interface> make_handler(Fn fn) {
    return Ref<Interface>(new EventHandler<Interface, Sender, Args, Fn>(std::move(fn)));
}

// What the page is told for an activation: the button's id, or "tap" for the toast's body.
std::string click_id_of(IInspectable* args) {
    Ref<IToastActivatedEventArgs> activated;
    if (args) {
        args->QueryInterface(__uuidof(IToastActivatedEventArgs),
                             reinterpret_cast<void**>(activated.put()));
    }
    HSTRING arguments = nullptr;
    std::string id;
    if (activated && SUCCEEDED(activated->get_Arguments(&arguments))) {
        id = text_of(arguments);
        WindowsDeleteString(arguments);
    }
    return id.empty() ? std::string(kTapClickId) : id;
}

class ToastNotifier final : public Notifier {
  public:
    ToastNotifier(NotifierLimits limits, std::optional<std::string> app_id)
        : limits_(limits), app_id_(std::move(app_id)) {}

    ~ToastNotifier() override {
        std::thread old;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
            wake_.notify_all();
            old = std::move(thread_);
        }
        if (old.joinable())
            old.join();
        std::map<std::uint64_t, Waiting::Entry> left;
        {
            std::lock_guard lock(waiting_->mutex);
            left.swap(waiting_->entries);
        }
        for (auto& [id, entry] : left)
            stop_listening(entry);
        left.clear();
        document_factory_.reset();
        toast_factory_.reset();
        manager_.reset();
        if (apartment_)
            CoDecrementMTAUsage(apartment_);
    }

    void show(ToastContent content, OnClick on_click) override {
        std::lock_guard lock(mutex_);
        if (stopping_ || !app_id_)
            return;
        if (queue_.size() >= limits_.max_queued)
            return;
        queue_.push_back({xml_safe(std::move(content)), std::move(on_click)});
        ++outstanding_;
        if (running_) {
            wake_.notify_all();
            return;
        }
        // The last thread decided to end and no longer needs the lock.
        if (thread_.joinable())
            thread_.join();
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }

    void flush(std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        settled_.wait_for(lock, limit, [this] { return outstanding_ == 0 || stopping_; });
    }

  private:
    struct Job {
        ToastContent content;
        OnClick on_click;
    };

    void run() {
        name_this_thread("notification");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!queue_.empty()) {
                Job job = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                show_now(std::move(job));
                std::this_thread::sleep_for(kPauseAfterShow);
                lock.lock();
                --outstanding_;
                settled_.notify_all();
                continue;
            }
            lock.unlock();
            const auto next_deadline = sweep_waiting();
            lock.lock();
            if (!queue_.empty() || stopping_)
                continue;
            if (!next_deadline) {
                // Nothing to show and nothing waiting: end after a short idle spell.
                if (!wake_.wait_for(lock, kIdleExit,
                                    [this] { return !queue_.empty() || stopping_; })) {
                    if (waiting_count() == 0)
                        break;
                }
                continue;
            }
            wake_.wait_until(lock, *next_deadline, [this] { return !queue_.empty() || stopping_; });
        }
        running_ = false;
    }

    std::size_t waiting_count() {
        std::lock_guard lock(waiting_->mutex);
        return waiting_->entries.size();
    }

    // Ends the waits that ran out; answers when the next one does.
    std::optional<std::chrono::steady_clock::time_point> sweep_waiting() {
        std::vector<Waiting::Entry> ended;
        std::optional<std::chrono::steady_clock::time_point> next;
        {
            std::lock_guard lock(waiting_->mutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = waiting_->entries.begin(); it != waiting_->entries.end();) {
                if (it->second.deadline <= now) {
                    ended.push_back(std::move(it->second));
                    it = waiting_->entries.erase(it);
                    continue;
                }
                next = next ? std::min(*next, it->second.deadline) : it->second.deadline;
                ++it;
            }
        }
        for (Waiting::Entry& entry : ended)
            stop_listening(entry);
        return next;
    }

    bool ready() {
        if (manager_)
            return true;
        if (!apartment_ && FAILED(CoIncrementMTAUsage(&apartment_)))
            return false;
        const HString document_class(L"Windows.Data.Xml.Dom.XmlDocument");
        const HString toast_class(L"Windows.UI.Notifications.ToastNotification");
        const HString manager_class(L"Windows.UI.Notifications.ToastNotificationManager");
        Ref<IActivationFactory> document_factory;
        Ref<IToastNotificationFactory> toast_factory;
        Ref<IToastNotificationManagerStatics> manager;
        if (FAILED(RoGetActivationFactory(document_class.get(), __uuidof(IActivationFactory),
                                          reinterpret_cast<void**>(document_factory.put()))) ||
            FAILED(RoGetActivationFactory(toast_class.get(), __uuidof(IToastNotificationFactory),
                                          reinterpret_cast<void**>(toast_factory.put()))) ||
            FAILED(RoGetActivationFactory(manager_class.get(),
                                          __uuidof(IToastNotificationManagerStatics),
                                          reinterpret_cast<void**>(manager.put())))) {
            return false;
        }
        document_factory_ = std::move(document_factory);
        toast_factory_ = std::move(toast_factory);
        manager_ = std::move(manager);
        return true;
    }

    Ref<IXmlDocument> document_for(const ToastContent& content) {
        if (!windows_major_)
            windows_major_ = vq_windows_major_version();
        const HString text(widen(to_xml_text(toast_document(content, windows_major_))));
        Ref<IInspectable> made;
        if (FAILED(document_factory_->ActivateInstance(made.put())))
            return {};
        auto io = made.as<IXmlDocumentIO>();
        if (!io || FAILED(io->LoadXml(text.get())))
            return {};
        return made.as<IXmlDocument>();
    }

    void show_now(Job job) {
        if (!ready())
            return;
        Ref<IXmlDocument> document = document_for(job.content);
        Ref<IToastNotification> toast;
        if (!document ||
            FAILED(toast_factory_->CreateToastNotification(document.get(), toast.put())))
            return;
        const std::uint64_t id = ++shown_;
        if (job.on_click)
            listen(id, toast, std::move(job.on_click));
        const HString app_id(widen(*app_id_));
        Ref<IToastNotifier> notifier;
        if (FAILED(manager_->CreateToastNotifierWithId(app_id.get(), notifier.put())) ||
            FAILED(notifier->Show(toast.get()))) {
            if (auto entry = waiting_->take(id))
                stop_listening(*entry);
        }
    }

    void listen(std::uint64_t id, const Ref<IToastNotification>& toast, OnClick on_click) {
        std::weak_ptr<Waiting> weak = waiting_;
        auto on_activated = make_handler<ActivatedHandler, IToastNotification*, IInspectable*>(
            [weak, id](IInspectable* args) {
                auto waiting = weak.lock();
                if (!waiting)
                    return;
                if (auto entry = waiting->take(id)) {
                    entry->on_click(click_id_of(args));
                    // The toast no longer needs its handlers; letting go of it here would
                    // remove a handler from within its own call.
                }
            });
        auto on_dismissed =
            make_handler<DismissedHandler, IToastNotification*, IToastDismissedEventArgs*>(
                [weak, id](IToastDismissedEventArgs*) {
                    if (auto waiting = weak.lock())
                        waiting->take(id);
                });
        Waiting::Entry entry;
        entry.on_click = std::move(on_click);
        entry.deadline = std::chrono::steady_clock::now() + limits_.click_wait;
        if (FAILED(toast->add_Activated(on_activated.get(), &entry.activated)))
            return;
        if (FAILED(toast->add_Dismissed(on_dismissed.get(), &entry.dismissed))) {
            toast->remove_Activated(entry.activated);
            return;
        }
        toast->AddRef();
        entry.toast = Ref<IToastNotification>(toast.get());
        std::optional<Waiting::Entry> oldest;
        {
            std::lock_guard lock(waiting_->mutex);
            waiting_->entries.emplace(id, std::move(entry));
            if (waiting_->entries.size() > limits_.max_waiting) {
                oldest = std::move(waiting_->entries.begin()->second);
                waiting_->entries.erase(waiting_->entries.begin());
            }
        }
        if (oldest)
            stop_listening(*oldest);
    }

    const NotifierLimits limits_;
    const std::optional<std::string> app_id_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<Job> queue_;
    std::size_t outstanding_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;

    // Used only by the notification thread, and by the destructor once it has ended.
    CO_MTA_USAGE_COOKIE apartment_ = nullptr;
    Ref<IActivationFactory> document_factory_;
    Ref<IToastNotificationFactory> toast_factory_;
    Ref<IToastNotificationManagerStatics> manager_;
    unsigned windows_major_ = 0;
    std::uint64_t shown_ = 0;

    const std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

// Toasts go out under the program's identifier, except from a development build's folder.
std::optional<std::string> program_app_id() {
    auto executable = current_executable_path();
    if (!executable)
        return std::nullopt;
    const std::string folder = narrow(executable->parent_path().wstring());
    return notifier_app_id(app_user_model_id(folder, config::kIdentifier));
}

}  // namespace

std::shared_ptr<Notifier> make_desktop_notifier(NotifierLimits limits) {
    return std::make_shared<ToastNotifier>(limits, program_app_id());
}

}  // namespace vq::notification
