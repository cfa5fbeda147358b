// The web view in the main window: the process's one WebView2 environment, a controller in the
// window, the program's page scripts and schemes, and every engine event handed to the
// engine's answers (engine_answers_win.*) or to the page bridge.
//
// Page scripts and the bridge's world. WebView2 runs a host's scripts only in the page's own
// world: there is no world of the program's own that page scripts cannot reach. The scripts
// the shell names for its message world run in the page's world too, after the web message
// channel (assets/windows/web_message_channel.js) that carries their calls. What that costs is
// nothing the grants rely on: a call is judged by the address the engine reports for the
// document that posted it (the web message's Source), never by what the message or a script
// of the page says, so a page can only make calls that its own address is granted anyway.

#include "shell/win32/web_view_win.hpp"

#include <shlobj.h>

#include <cstdio>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/embedded.hpp"
#include "core/executable_path.hpp"
#include "core/wide_text.hpp"
#include "shell/desktop_edges.hpp"
#include "shell/win32/com_handler_win.hpp"
#include "shell/win32/com_ref_win.hpp"
#include "shell/win32/engine_answers_win.hpp"
#include "shell/win32/engine_text_win.hpp"
#include "shell/win32/message_loop_win.hpp"
#include "shell/win32/runtime_missing_dialog_win.hpp"
#include "shell/win32/web_messages_win.hpp"
#include "shell/win32/web_resources_win.hpp"
#include "shell/win32/webview2_environment_win.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> web_message_channel_js;
}  // namespace vq::embedded

namespace vq::shell::win32 {

namespace {

std::string error_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

Error engine_failure(std::string_view what, HRESULT result) {
    return Error(std::string(what) + " (error " + error_text(result) + ")");
}

// Runs the thread's messages until `done` holds. False when the thread's loop was asked to end
// meanwhile; the request stays for the loop outside.
template <class Done>
bool run_messages_until(Done&& done) {
    MSG message;
    while (!done()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got == -1)
            return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

// The process's one environment, made for the first web view and shared by every later one.
struct SharedEnvironment {
    std::optional<WebView2Loader> loader;
    ComRef<ICoreWebView2Environment> environment;
};

// Never destroyed: at the process's end the engine is no longer there to be let go of.
SharedEnvironment& shared_environment() {
    static auto* shared = new SharedEnvironment();
    return *shared;
}

// The first web view's profile and schemes make it; later ones share it as it is.
Result<ComRef<ICoreWebView2Environment>> environment_for(
    const std::string& profile_folder, const std::vector<backend::SchemeHandler>& schemes) {
    SharedEnvironment& shared = shared_environment();
    if (shared.environment)
        return shared.environment;
    if (!shared.loader) {
        const auto program = current_executable_path();
        if (!program)
            return propagate(program);
        auto loader = WebView2Loader::load(program->parent_path());
        if (!loader) {
            // Without its loader no runtime can be found: the user learns so as without one.
            (void)show_runtime_missing_dialog();
            return fail("the web view runtime is not installed: " + loader.error().message);
        }
        shared.loader.emplace(std::move(*loader));
    }
    auto settings = prepare_environment_in(std::filesystem::path(widen(profile_folder)));
    if (!settings)
        return propagate(settings);
    for (const backend::SchemeHandler& scheme : schemes)
        settings->own_schemes.push_back(widen(scheme.scheme));
    // Shared with the handler, which may still be called after a wait that gave up. The
    // environment is the handler's only while it runs: its reference is taken there.
    using Made = std::optional<Result<ComRef<ICoreWebView2Environment>>>;
    auto made = std::make_shared<Made>();
    const auto started = start_environment(
        *shared.loader, *settings, [made](Result<ICoreWebView2Environment*> environment) {
            if (environment)
                *made = ComRef<ICoreWebView2Environment>::share(*environment);
            else
                *made = propagate(environment);
        });
    if (!started)
        return propagate(started);
    if (!run_messages_until([&made] { return made->has_value(); }))
        return fail("the program ended while the web view's environment was made");
    if (!**made)
        return propagate(**made);
    shared.environment = ***made;
    return shared.environment;
}

// Releases the engine's objects on the main thread, whichever thread lets go of them last.
template <class T>
std::shared_ptr<T> held_on_main_thread(T* object) {
    return std::shared_ptr<T>(object, [](T* held) {
        if (is_main_thread()) {
            delete held;
        } else {
            post_to_main_thread([held] { delete held; });
        }
    });
}

// The document or frame a bridge call came from, which its answer goes back to.
struct ReplyTarget {
    ComRef<ICoreWebView2> view;
    ComRef<ICoreWebView2Frame2> frame;

    void post(const std::string& json) const {
        const std::wstring text = widen(json);
        if (frame) {
            frame->PostWebMessageAsJson(text.c_str());
        } else if (view) {
            view->PostWebMessageAsJson(text.c_str());
        }
    }
};

std::optional<std::filesystem::path> known_downloads_folder() {
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(found) && path)
        folder = std::filesystem::path(path);
    CoTaskMemFree(path);
    return folder;
}

std::wstring window_title(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    return title;
}

class WebViewWin final : public WebView, private EngineActions {
  public:
    WebViewWin(HWND parent, WebViewPlan plan)
        : parent_(parent),
          plan_(std::move(plan)),
          answers_(plan_.navigation_scope, *this),
          alive_(std::make_shared<bool>(true)) {}

    ~WebViewWin() override {
        *alive_ = false;
        for (auto& unsubscribe : unsubscribe_)
            unsubscribe();
        frames_.clear();
        if (controller_)
            controller_->Close();
    }

    Result<void> start(ComRef<ICoreWebView2Environment> environment);

    void set_bounds(const RECT& client_area) override {
        if (controller_)
            controller_->put_Bounds(client_area);
    }
    void set_visible(bool visible) override {
        visible_ = visible;
        if (controller_)
            controller_->put_IsVisible(visible ? TRUE : FALSE);
    }
    void parent_moved() override {
        if (controller_)
            controller_->NotifyParentWindowPositionChanged();
    }
    void move_focus() override {
        if (controller_)
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void set_page_scripts(std::vector<backend::PageScript> scripts) override {
        plan_.page_scripts = std::move(scripts);
        add_page_scripts();
    }
    std::string url() const override { return shown_page(); }
    void load_url(std::string_view url) override {
        if (!scripts_ready_) {
            pending_load_ = url;
            return;
        }
        answers_.program_loads(url, NavigationGuard::Clock::now());
    }
    void evaluate_script(std::string_view script) override {
        if (!view_)
            return;
        auto* done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            [](HRESULT, LPCWSTR) { return S_OK; });
        view_->ExecuteScript(widen(script).c_str(), done);
        done->Release();
    }
    bool is_fullscreen_by_page() const override { return page_fullscreen_; }
    RECT bounds() const override {
        RECT area{};
        if (controller_)
            controller_->get_Bounds(&area);
        return area;
    }

  private:
    // EngineActions
    void navigate(std::string_view address) override {
        if (remaking_ || !scripts_ready_) {
            pending_load_ = address;
            return;
        }
        view_->Navigate(widen(address).c_str());
    }
    void replace_page(std::string_view address) override {
        evaluate_script("location.replace(" + nlohmann::json(std::string(address)).dump() + ");");
    }
    void hand_to_desktop(std::string_view address) override {
        if (plan_.events.hand_to_desktop)
            plan_.events.hand_to_desktop(address);
    }
    // While the web view is made again there is none.
    std::string shown_page() const override {
        if (!view_)
            return {};
        return read_engine_text([&](LPWSTR* out) { return view_->get_Source(out); });
    }
    bool ask_user(PageDialog dialog, std::string_view message) override {
        const UINT kind = dialog == PageDialog::Alert ? MB_OK | MB_ICONINFORMATION
                                                      : MB_OKCANCEL | MB_ICONQUESTION;
        return MessageBoxW(parent_, widen(message).c_str(), window_title(parent_).c_str(),
                           kind | MB_APPLMODAL) == IDOK;
    }
    void documents_gone() override {
        if (plan_.events.documents_gone)
            plan_.events.documents_gone();
    }
    void remake_web_view() override;
    // Unsubscribes from the engine and closes the controller; the window's settings stay.
    void let_go_of_web_view();
    std::optional<std::filesystem::path> download_folder() const override {
        return known_downloads_folder();
    }

    // Subscribes to one engine event for the web view's lifetime; fails as the engine does.
    template <class Handler, class Sender, class Args, class Source, class Function>
    HRESULT listen(Source* source,
                   HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                   HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
                   Function&& function) {
        auto* handler = make_handler<Handler, Sender*, Args*>(
            [alive = alive_, function = std::forward<Function>(function)](Sender* sender,
                                                                          Args* args) {
                if (!*alive || !args)
                    return S_OK;
                return function(sender, args);
            });
        EventRegistrationToken token{};
        const HRESULT added = (source->*add)(handler, &token);
        handler->Release();
        if (SUCCEEDED(added)) {
            unsubscribe_.push_back([held = ComRef<Source>::share(source), remove, token] {
                (held.get()->*remove)(token);
            });
        }
        return added;
    }

    Result<void> harden_settings();
    Result<void> listen_to_engine();
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                           std::shared_ptr<ReplyTarget> target);
    void on_frame_created(ICoreWebView2FrameCreatedEventArgs* args);
    void add_page_scripts();
    void add_page_script(unsigned generation, std::shared_ptr<std::vector<std::wstring>> sources,
                         std::size_t index);
    void page_scripts_added();

    HWND parent_;
    WebViewPlan plan_;
    EngineAnswers answers_;
    std::shared_ptr<bool> alive_;
    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
    std::vector<std::function<void()>> unsubscribe_;
    // The frames that can post to the window, each with its subscriptions.
    struct FrameLink {
        ComRef<ICoreWebView2Frame2> frame;
        EventRegistrationToken message{};
        EventRegistrationToken destroyed{};
        ~FrameLink() {
            frame->remove_WebMessageReceived(message);
            frame->remove_Destroyed(destroyed);
        }
    };
    std::vector<std::unique_ptr<FrameLink>> frames_;
    // The page scripts in force, by the engine's ids; a newer set supersedes one being added.
    std::vector<std::wstring> script_ids_;
    unsigned script_generation_ = 0;
    bool scripts_ready_ = false;
    HRESULT script_failure_ = S_OK;
    // The program's load asked for before the page scripts were in place.
    std::optional<std::string> pending_load_;
    bool page_fullscreen_ = false;
    bool visible_ = true;
    // The web view is made again after its engine ended.
    bool remaking_ = false;
};

Result<void> WebViewWin::harden_settings() {
    ComRef<ICoreWebView2Settings> settings;
    HRESULT result = view_->get_Settings(settings.put());
    if (FAILED(result) || !settings)
        return fail(engine_failure("the web view's settings cannot be read", result));
    // The engine's own dialogs would show for any frame, titled with its address: the program
    // answers them. Its error page stays for what the rules leave to it (a certificate's
    // refusal, a frame's failure), its menus as they are; no zoom keys, no status bar, no host
    // objects, and its developer tools only where the build keeps the engine's doors open.
    const std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL), BOOL> wanted[] = {
        {&ICoreWebView2Settings::put_IsScriptEnabled, TRUE},
        {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE},
        {&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, kRemovesEngineDoors ? FALSE : TRUE},
        {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, TRUE},
        {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
        {&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled, TRUE},
    };
    for (const auto& [put, value] : wanted) {
        result = (settings.get()->*put)(value);
        if (FAILED(result))
            return fail(engine_failure("the web view's settings cannot be made", result));
    }
    return {};
}

HRESULT WebViewWin::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                   std::shared_ptr<ReplyTarget> target) {
    const std::string source = read_engine_text([&](LPWSTR* out) { return args->get_Source(out); });
    const std::string json =
        read_engine_text([&](LPWSTR* out) { return args->get_WebMessageAsJson(out); });
    WebMessageCall call = read_web_message(source, json);
    if (!call.call)
        return S_OK;
    // The answer goes back by the channel the call came by, to the document that posted there.
    // The engine may carry a frame's message on the top-level document's channel too: the
    // answer names the caller's session, so it settles none of that document's own calls.
    backend::Respond respond = [target = std::move(target), number = *call.call,
                                session = call.session, alive = alive_](bool ok, std::string text) {
        auto send = [target, number, session, alive, ok, text = std::move(text)] {
            if (*alive)
                target->post(web_message_reply(number, session, ok, text));
        };
        if (is_main_thread()) {
            send();
        } else {
            post_to_main_thread(std::move(send));
        }
    };
    if (!call.message) {
        respond(false, call.message.error().message);
    } else if (!plan_.events.message) {
        respond(false, "the window is closed");
    } else {
        plan_.events.message(std::move(*call.message), std::move(respond));
    }
    return S_OK;
}

void WebViewWin::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
    ComRef<ICoreWebView2Frame> created;
    if (FAILED(args->get_Frame(created.put())) || !created)
        return;
    auto frame = created.query<ICoreWebView2Frame2>();
    if (!frame)
        return;
    auto link = std::make_unique<FrameLink>();
    link->frame = frame;
    auto target = held_on_main_thread(new ReplyTarget{.view = {}, .frame = frame});
    auto* message = make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler,
                                 ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs*>(
        [this, alive = alive_, target](ICoreWebView2Frame*,
                                       ICoreWebView2WebMessageReceivedEventArgs* received) {
            if (!*alive || !received)
                return S_OK;
            return on_web_message(received, target);
        });
    const HRESULT listening = frame->add_WebMessageReceived(message, &link->message);
    message->Release();
    FrameLink* kept = link.get();
    auto* destroyed =
        make_handler<ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>(
            [this, alive = alive_, kept](ICoreWebView2Frame*, IUnknown*) {
                // Let go of after the engine's event, which its handlers are not removed in.
                post_to_main_thread([this, alive, kept] {
                    if (*alive)
                        std::erase_if(frames_,
                                      [kept](const auto& link) { return link.get() == kept; });
                });
                return S_OK;
            });
    frame->add_Destroyed(destroyed, &link->destroyed);
    destroyed->Release();
    if (SUCCEEDED(listening))
        frames_.push_back(std::move(link));
}

Result<void> WebViewWin::listen_to_engine() {
    using Clock = NavigationGuard::Clock;
    ICoreWebView2* view = view_.get();
    const HRESULT results[] = {
        listen<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2,
               ICoreWebView2NavigationStartingEventArgs>(
            view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return answers_.navigation_starting(args, true, Clock::now());
            }),
        listen<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2,
               ICoreWebView2NavigationStartingEventArgs>(
            view, &ICoreWebView2::add_FrameNavigationStarting,
            &ICoreWebView2::remove_FrameNavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return answers_.navigation_starting(args, false, Clock::now());
            }),
        listen<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2,
               ICoreWebView2NavigationCompletedEventArgs>(
            view, &ICoreWebView2::add_NavigationCompleted,
            &ICoreWebView2::remove_NavigationCompleted,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                return answers_.navigation_completed(args, Clock::now());
            }),
        listen<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2,
               ICoreWebView2NewWindowRequestedEventArgs>(
            view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return answers_.new_window_requested(args, Clock::now());
            }),
        listen<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2,
               ICoreWebView2PermissionRequestedEventArgs>(
            view, &ICoreWebView2::add_PermissionRequested,
            &ICoreWebView2::remove_PermissionRequested,
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                return answers_.permission_requested(args);
            }),
        listen<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2,
               ICoreWebView2ScriptDialogOpeningEventArgs>(
            view, &ICoreWebView2::add_ScriptDialogOpening,
            &ICoreWebView2::remove_ScriptDialogOpening,
            [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                return answers_.script_dialog_opening(args);
            }),
        listen<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2,
               ICoreWebView2ProcessFailedEventArgs>(
            view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                return answers_.process_failed(args, Clock::now());
            }),
        listen<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2, IUnknown>(
            view, &ICoreWebView2::add_ContainsFullScreenElementChanged,
            &ICoreWebView2::remove_ContainsFullScreenElementChanged,
            [this](ICoreWebView2* sender, IUnknown*) {
                BOOL contains = FALSE;
                if (FAILED(sender->get_ContainsFullScreenElement(&contains)))
                    return S_OK;
                page_fullscreen_ = contains != FALSE;
                if (plan_.page_fullscreen_changed)
                    plan_.page_fullscreen_changed(page_fullscreen_);
                return S_OK;
            }),
        listen<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2,
               ICoreWebView2WebResourceRequestedEventArgs>(
            view, &ICoreWebView2::add_WebResourceRequested,
            &ICoreWebView2::remove_WebResourceRequested,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return answer_resource_request(environment_.get(), args, plan_.schemes);
            }),
        listen<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2,
               ICoreWebView2WebMessageReceivedEventArgs>(
            view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
            [this, target = held_on_main_thread(new ReplyTarget{.view = view_, .frame = {}})](
                ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return on_web_message(args, target);
            }),
    };
    for (const HRESULT result : results) {
        if (FAILED(result))
            return fail(engine_failure("the web view's events cannot be heard", result));
    }

    // The newer interfaces' events: frames (for their messages) and downloads, logins, other
    // programs' schemes. Without them the engine cannot raise these, and nothing is missed.
    if (auto view4 = view_.query<ICoreWebView2_4>()) {
        const HRESULT frames = listen<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2,
                                      ICoreWebView2FrameCreatedEventArgs>(
            view4.get(), &ICoreWebView2_4::add_FrameCreated, &ICoreWebView2_4::remove_FrameCreated,
            [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                on_frame_created(args);
                return S_OK;
            });
        const HRESULT downloads = listen<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2,
                                         ICoreWebView2DownloadStartingEventArgs>(
            view4.get(), &ICoreWebView2_4::add_DownloadStarting,
            &ICoreWebView2_4::remove_DownloadStarting,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                return answers_.download_starting(args, Clock::now());
            });
        if (FAILED(frames) || FAILED(downloads))
            return fail(engine_failure("the web view's frame and download events cannot be heard",
                                       FAILED(frames) ? frames : downloads));
    }
    if (auto view10 = view_.query<ICoreWebView2_10>()) {
        const HRESULT logins =
            listen<ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2,
                   ICoreWebView2BasicAuthenticationRequestedEventArgs>(
                view10.get(), &ICoreWebView2_10::add_BasicAuthenticationRequested,
                &ICoreWebView2_10::remove_BasicAuthenticationRequested,
                [this](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
                    return answers_.login_requested(args, Clock::now());
                });
        if (FAILED(logins))
            return fail(engine_failure("the web view's login requests cannot be heard", logins));
    }
    if (auto view18 = view_.query<ICoreWebView2_18>()) {
        const HRESULT schemes =
            listen<ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2,
                   ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
                view18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme,
                &ICoreWebView2_18::remove_LaunchingExternalUriScheme,
                [this](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                    return answers_.launching_external_scheme(args, Clock::now());
                });
        if (FAILED(schemes))
            return fail(engine_failure("the web view's requests for other programs cannot be heard",
                                       schemes));
    }

    for (const backend::SchemeHandler& scheme : plan_.schemes) {
        const HRESULT filtered = view_->AddWebResourceRequestedFilter(
            resource_filter(scheme.scheme).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(filtered))
            return fail(engine_failure("the program's own pages cannot be served", filtered));
    }
    return {};
}

// Documents run the scripts in the order they were added: each is added once the engine has
// taken the one before it. The old set goes first; a load the program asks for meanwhile waits
// until the new set is in place.
void WebViewWin::add_page_scripts() {
    // The web view being made again takes the plan's scripts when it is made.
    if (!view_)
        return;
    const unsigned generation = ++script_generation_;
    scripts_ready_ = false;
    for (const std::wstring& id : script_ids_)
        view_->RemoveScriptToExecuteOnDocumentCreated(id.c_str());
    script_ids_.clear();
    auto sources = std::make_shared<std::vector<std::wstring>>();
    sources->push_back(widen(embedded_text(embedded::web_message_channel_js)));
    for (const backend::PageScript& script : plan_.page_scripts)
        sources->push_back(widen(script.source));
    add_page_script(generation, std::move(sources), 0);
}

void WebViewWin::add_page_script(unsigned generation,
                                 std::shared_ptr<std::vector<std::wstring>> sources,
                                 std::size_t index) {
    if (index == sources->size()) {
        page_scripts_added();
        return;
    }
    auto* added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               HRESULT, LPCWSTR>(
        [this, alive = alive_, generation, sources, index](HRESULT result, LPCWSTR id) {
            if (!*alive)
                return S_OK;
            if (generation != script_generation_) {
                // A newer set replaced this one while the engine took it.
                if (SUCCEEDED(result) && id)
                    view_->RemoveScriptToExecuteOnDocumentCreated(id);
                return S_OK;
            }
            if (FAILED(result) || !id) {
                script_failure_ = FAILED(result) ? result : E_UNEXPECTED;
                std::fprintf(stderr, "a page script could not be added (error %s)\n",
                             error_text(script_failure_).c_str());
            } else {
                script_ids_.emplace_back(id);
            }
            add_page_script(generation, sources, index + 1);
            return S_OK;
        });
    const HRESULT started =
        view_->AddScriptToExecuteOnDocumentCreated((*sources)[index].c_str(), added);
    added->Release();
    if (FAILED(started)) {
        script_failure_ = started;
        std::fprintf(stderr, "a page script could not be added (error %s)\n",
                     error_text(started).c_str());
        add_page_script(generation, std::move(sources), index + 1);
    }
}

void WebViewWin::page_scripts_added() {
    scripts_ready_ = true;
    if (auto load = std::exchange(pending_load_, std::nullopt))
        answers_.program_loads(*load, NavigationGuard::Clock::now());
}

// Out of the failed engine's own event: the old web view is let go of, and a new one made in
// the same environment (in a new one when the engine refuses that), with everything the first
// had; the page the answers asked for meanwhile loads once its scripts are in place.
void WebViewWin::remake_web_view() {
    remaking_ = true;
    post_to_main_thread([this, alive = alive_] {
        if (!*alive)
            return;
        const bool visible = visible_;
        let_go_of_web_view();
        remaking_ = false;
        auto started = start(environment_);
        if (!started) {
            let_go_of_web_view();
            shared_environment().environment.reset();
            auto environment = environment_for(plan_.profile_folder, plan_.schemes);
            started = environment ? start(std::move(*environment)) : propagate(environment);
        }
        if (!started) {
            std::fprintf(stderr, "the web view cannot be made again: %s\n",
                         started.error().message.c_str());
            return;
        }
        set_visible(visible);
    });
}

void WebViewWin::let_go_of_web_view() {
    for (auto& unsubscribe : unsubscribe_)
        unsubscribe();
    unsubscribe_.clear();
    frames_.clear();
    if (controller_)
        controller_->Close();
    controller_.reset();
    view_.reset();
    script_ids_.clear();
    // Scripts the old web view was still taking are no one's.
    ++script_generation_;
    scripts_ready_ = false;
    script_failure_ = S_OK;
}

Result<void> WebViewWin::start(ComRef<ICoreWebView2Environment> environment) {
    environment_ = std::move(environment);
    // Shared with the handler, which may still be called after a wait that gave up.
    auto controller_made = std::make_shared<std::optional<HRESULT>>();
    auto* made = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
        [this, alive = alive_, controller_made](HRESULT result,
                                                ICoreWebView2Controller* controller) {
            if (!*alive)
                return S_OK;
            if (SUCCEEDED(result) && controller)
                controller_ = ComRef<ICoreWebView2Controller>::share(controller);
            *controller_made = SUCCEEDED(result) && !controller ? E_POINTER : result;
            return S_OK;
        });
    HRESULT result = environment_->CreateCoreWebView2Controller(parent_, made);
    made->Release();
    if (FAILED(result))
        return fail(engine_failure("the web view cannot be created", result));
    if (!run_messages_until([&] { return controller_made->has_value(); }))
        return fail("the program ended while the web view was made");
    if (FAILED(**controller_made))
        return fail(engine_failure("the web view cannot be created", **controller_made));
    result = controller_->get_CoreWebView2(view_.put());
    if (FAILED(result) || !view_)
        return fail(
            engine_failure("the web view cannot be reached", FAILED(result) ? result : E_POINTER));
    if (auto hardened = harden_settings(); !hardened)
        return hardened;
    if (auto heard = listen_to_engine(); !heard)
        return heard;
    add_page_scripts();
    if (!run_messages_until([&] { return scripts_ready_; }))
        return fail("the program ended while the page scripts were added");
    if (FAILED(script_failure_))
        return fail(engine_failure("the page scripts cannot be added", script_failure_));
    RECT client_area{};
    GetClientRect(parent_, &client_area);
    set_bounds(client_area);
    set_visible(true);
    return {};
}

}  // namespace

Result<std::unique_ptr<WebView>> WebView::create(HWND parent, WebViewPlan plan) {
    auto environment = environment_for(plan.profile_folder, plan.schemes);
    if (!environment)
        return propagate(environment);
    auto view = std::make_unique<WebViewWin>(parent, std::move(plan));
    if (auto started = view->start(std::move(*environment)); !started)
        return propagate(started);
    return view;
}

}  // namespace vq::shell::win32
