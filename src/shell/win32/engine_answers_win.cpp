#include "shell/win32/engine_answers_win.hpp"

#include <cstdio>
#include <system_error>

#include <boost/url/url.hpp>

#include "config/url_reading.hpp"
#include "core/ascii.hpp"
#include "core/path_text.hpp"
#include "shell/download_names.hpp"
#include "shell/load_failure.hpp"
#include "shell/own_network.hpp"
#include "shell/win32/com_ref_win.hpp"
#include "shell/win32/engine_text_win.hpp"

namespace vq::shell::win32 {

namespace {

// Enough for the navigations one page starts at once; older ones have long been answered.
constexpr std::size_t kNavigationsKept = 16;

bool is_web_address(const boost::urls::url_view& url) {
    const auto scheme = url.scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

// What the content rules of the window let load as a top-level document: the http(s) pages the
// scope keeps, the service's own blob: documents, the program's local pages. about: documents
// make no request and are the guard's alone; everything else is stopped before it loads.
bool top_level_rules_allow(const NavigationScope& scope, std::string_view target) {
    const auto url = config::read_url(target);
    if (!url)
        return false;
    if (is_web_address(*url))
        return scope.stays(*url);
    const std::string scheme = ascii_lower(url->scheme());
    if (scheme == "about")
        return true;
    if (scheme == "blob") {
        const auto inner = config::read_url(url->path());
        return inner && scope.is_service_page(inner->buffer());
    }
    const std::string lower = ascii_lower(target.substr(0, scope.local_pages_prefix().size()));
    return !scope.local_pages_prefix().empty() && lower == scope.local_pages_prefix();
}

// The service's page asked for over plain http, as the content rules of the Linux build load
// it: over https (the default port with it); none for any other address.
std::optional<std::string> over_https(const NavigationScope& scope, std::string_view target) {
    auto url = config::read_url(target);
    if (!url || url->scheme_id() != boost::urls::scheme::http || !scope.is_service_address(*url))
        return std::nullopt;
    url->set_scheme_id(boost::urls::scheme::https);
    if (url->port() == "80")
        url->remove_port();
    return std::string(url->buffer());
}

PageDialog page_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
            return PageDialog::Alert;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
            return PageDialog::Confirm;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
            return PageDialog::Prompt;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
            break;
    }
    return PageDialog::BeforeUnload;
}

std::string host_of(std::string_view address) {
    const auto url = config::read_url(address);
    return url ? ascii_lower(url->encoded_host()) : std::string();
}

}  // namespace

EngineError engine_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return {EngineErrorDomain::Tls, static_cast<int>(status)};
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return {EngineErrorDomain::Network, engine_error_code::kNetworkCancelled};
        default:
            // Names, connections, timeouts, broken answers, logins the user did not give.
            return {EngineErrorDomain::Other, static_cast<int>(status)};
    }
}

EngineAnswers::EngineAnswers(std::optional<NavigationScope> scope, EngineActions& actions)
    : guard_(std::move(scope)), actions_(actions) {}

void EngineAnswers::program_loads(std::string_view address, Clock::time_point now) {
    load_for_the_program(address, now);
}

void EngineAnswers::load_for_the_program(std::string_view address, Clock::time_point now) {
    guard_.program_asks(address, now);
    actions_.navigate(address);
}

void EngineAnswers::show_local_page(const std::string& address, const std::string& failed_page,
                                    Clock::time_point now) {
    guard_.program_shows_local_page(failed_page);
    load_for_the_program(address, now);
}

void EngineAnswers::apply(const NavigationAnswer& answer, Clock::time_point now) {
    if (!answer.load_instead.empty())
        load_for_the_program(answer.load_instead, now);
    if (!answer.replace_page.empty()) {
        guard_.program_asks(answer.replace_page, now);
        actions_.replace_page(answer.replace_page);
    }
    if (!answer.hand_to_desktop.empty())
        actions_.hand_to_desktop(answer.hand_to_desktop);
}

EngineAnswers::Started* EngineAnswers::started(std::uint64_t id) {
    for (Started& navigation : started_) {
        if (navigation.id == id)
            return &navigation;
    }
    return nullptr;
}

void EngineAnswers::remember(std::uint64_t id, std::string_view address, bool redirect) {
    if (Started* known = started(id)) {
        known->latest = address;
        if (!redirect)
            known->first = address;
        return;
    }
    if (started_.size() >= kNavigationsKept)
        started_.pop_front();
    started_.push_back({.id = id, .first = std::string(address), .latest = std::string(address)});
}

void EngineAnswers::stopped_by_rules(std::uint64_t id, std::string_view failed_at,
                                     Clock::time_point now) {
    if (Started* navigation = started(id))
        navigation->cancelled = true;
    const std::string target(failed_at);
    const NavigationAnswer answer = guard_.decide({.event = NavigationEvent::LoadFailed,
                                                   .target = target,
                                                   .main_frame = true,
                                                   .failure = LoadFailure::StoppedByRules},
                                                  now);
    apply(answer, now);
}

HRESULT EngineAnswers::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top,
                                           Clock::time_point now) {
    const std::string uri = read_engine_text([&](LPWSTR* out) { return args->get_Uri(out); });
    const bool gesture =
        read_engine_flag([&](BOOL* out) { return args->get_IsUserInitiated(out); });
    const bool redirect = read_engine_flag([&](BOOL* out) { return args->get_IsRedirected(out); });
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id)))
        id = 0;
    if (gesture && !redirect)
        guard_.user_clicked(now);
    NavigationAnswer answer = guard_.decide({.event = NavigationEvent::Navigation,
                                             .target = uri,
                                             .main_frame = top,
                                             .user_gesture = gesture,
                                             .redirect = redirect},
                                            now);
    if (top) {
        remember(id, uri, redirect);
        const auto& scope = guard_.scope();
        if (answer.verdict == Verdict::Proceed && scope && !top_level_rules_allow(*scope, uri)) {
            args->put_Cancel(TRUE);
            // A redirected load is reported as the load it was redirected from, which the
            // guard traces to the refused redirect it was told of.
            const Started* navigation = started(id);
            stopped_by_rules(id, redirect && navigation ? navigation->first : uri, now);
            return S_OK;
        }
        if (answer.verdict == Verdict::Proceed && scope) {
            if (const auto secure = over_https(*scope, uri)) {
                args->put_Cancel(TRUE);
                if (Started* navigation = started(id))
                    navigation->cancelled = true;
                load_for_the_program(*secure, now);
                return S_OK;
            }
        }
        if (answer.verdict == Verdict::Proceed) {
            if (!redirect)
                guard_.decide({.event = NavigationEvent::LoadStarted}, now);
            const NavigationAnswer judged = guard_.decide(
                {.event = NavigationEvent::LoadTarget, .target = uri, .main_frame = true}, now);
            if (judged.stop_load)
                answer.verdict = Verdict::Cancel;
        }
        if (answer.verdict != Verdict::Proceed) {
            if (Started* navigation = started(id))
                navigation->cancelled = true;
        }
    }
    // The engine has no rules for a frame's requests: a frame's document on the user's own
    // machine or network is stopped here, before it is asked for.
    if (!top && answer.verdict == Verdict::Proceed && guard_.scope() &&
        frame_reaches_own_network(uri, actions_.shown_page()))
        answer.verdict = Verdict::Cancel;
    if (answer.verdict != Verdict::Proceed)
        args->put_Cancel(TRUE);
    apply(answer, now);
    return S_OK;
}

// Pages never get a second engine window: the request is always handled here, and the answer
// loads the address in this window or hands it to the desktop.
HRESULT EngineAnswers::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args,
                                            Clock::time_point now) {
    args->put_Handled(TRUE);
    const std::string uri = read_engine_text([&](LPWSTR* out) { return args->get_Uri(out); });
    const bool gesture =
        read_engine_flag([&](BOOL* out) { return args->get_IsUserInitiated(out); });
    if (gesture)
        guard_.user_clicked(now);
    apply(guard_.decide(
              {.event = NavigationEvent::NewWindow, .target = uri, .user_gesture = gesture}, now),
          now);
    return S_OK;
}

// The engine never starts another program itself; the guard's answer alone hands the address
// to the desktop.
HRESULT EngineAnswers::launching_external_scheme(
    ICoreWebView2LaunchingExternalUriSchemeEventArgs* args, Clock::time_point now) {
    args->put_Cancel(TRUE);
    const std::string uri = read_engine_text([&](LPWSTR* out) { return args->get_Uri(out); });
    const bool gesture =
        read_engine_flag([&](BOOL* out) { return args->get_IsUserInitiated(out); });
    if (gesture)
        guard_.user_clicked(now);
    const NavigationAnswer answer = guard_.decide(
        {.event = NavigationEvent::Navigation, .target = uri, .user_gesture = gesture}, now);
    if (!answer.hand_to_desktop.empty())
        actions_.hand_to_desktop(answer.hand_to_desktop);
    return S_OK;
}

HRESULT EngineAnswers::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args,
                                            Clock::time_point now) {
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id)))
        id = 0;
    const bool success = read_engine_flag([&](BOOL* out) { return args->get_IsSuccess(out); });
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status)))
        status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;

    std::optional<Started> navigation;
    if (Started* known = started(id)) {
        navigation = std::move(*known);
        std::erase_if(started_, [id](const Started& entry) { return entry.id == id; });
    }
    // Cancelled when it started: answered then.
    if (navigation && navigation->cancelled)
        return S_OK;
    if (success) {
        committed_page_ = actions_.shown_page();
        guard_.decide({.event = NavigationEvent::LoadCommitted, .target = committed_page_}, now);
        return S_OK;
    }
    const LoadFailure failure = classify_load_failure({.error = engine_error_of(status)});
    const std::string target = navigation ? navigation->latest : actions_.shown_page();
    NavigationAnswer answer = guard_.decide({.event = NavigationEvent::LoadFailed,
                                             .target = target,
                                             .main_frame = true,
                                             .failure = failure},
                                            now);
    apply(answer, now);
    if (answer.verdict != Verdict::Recover || !answer.failed_page)
        return S_OK;
    // What the engine shows otherwise is its own error page; only the fallback page replaces it.
    if (page_for_failed_load(failure, is_web_address(*answer.failed_page)) ==
        FailedLoadShows::FallbackPage) {
        show_local_page(fallback_page_after_failure(committed_page_),
                        std::string(answer.failed_page->buffer()), now);
    }
    return S_OK;
}

HRESULT EngineAnswers::download_starting(ICoreWebView2DownloadStartingEventArgs* args,
                                         Clock::time_point now) {
    ComRef<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    const std::string uri = read_engine_text([&](LPWSTR* out) { return operation->get_Uri(out); });
    const NavigationAnswer answer =
        guard_.decide({.event = NavigationEvent::Download, .target = uri}, now);
    const auto folder = actions_.download_folder();
    if (answer.verdict != Verdict::Proceed || !folder) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // The engine's own choice names the file; only its name is kept, made safe.
    const std::string suggested =
        read_engine_text([&](LPWSTR* out) { return args->get_ResultFilePath(out); });
    const std::string name = safe_download_name(path_text(path_from_text(suggested).filename()));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    const std::filesystem::path path =
        error ? std::filesystem::path()
              : free_download_path(*folder, name, [](const std::filesystem::path& candidate) {
                    std::error_code gone;
                    return std::filesystem::symlink_status(candidate, gone).type() !=
                           std::filesystem::file_type::not_found;
                });
    if (path.empty() || FAILED(args->put_ResultFilePath(path.wstring().c_str()))) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // No download bar of the engine's: nothing of the page's is drawn over the window.
    args->put_Handled(TRUE);
    return S_OK;
}

HRESULT EngineAnswers::login_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args,
                                       Clock::time_point now) {
    const std::string uri = read_engine_text([&](LPWSTR* out) { return args->get_Uri(out); });
    const std::string host = host_of(uri);
    const NavigationAnswer answer =
        guard_.decide({.event = NavigationEvent::Login, .target = host}, now);
    // Cancelled: the host's own refusal page shows, no prompt, no password.
    if (answer.verdict != Verdict::Proceed)
        args->put_Cancel(TRUE);
    return S_OK;
}

// No page gets the engine's powers that need the user's permission (camera, microphone,
// location, clipboard, notifications of the engine's own): every request is denied, unasked.
HRESULT EngineAnswers::permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

// A dialog is drawn only for the page the rules let show dialogs; any other is answered as a
// page without dialogs would be: an alert returns, a confirm says false, a prompt null, and the
// page is left. The engine's arguments carry no answer text here, so a prompt that is shown
// still answers null.
HRESULT EngineAnswers::script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    if (FAILED(args->get_Kind(&kind)))
        return S_OK;
    const PageDialog dialog = page_dialog(kind);
    const auto& scope = guard_.scope();
    // The engine names the document that asked, a frame's included: it is judged, and so is the
    // page the window shows, which a dialog would cover.
    const std::string asking = read_engine_text([&](LPWSTR* out) { return args->get_Uri(out); });
    const bool shown = dialog_shown(dialog, asking, scope ? &*scope : nullptr) &&
                       dialog_shown(dialog, actions_.shown_page(), scope ? &*scope : nullptr);
    if (dialog == PageDialog::BeforeUnload) {
        if (!shown)
            args->Accept();
        return S_OK;
    }
    if (!shown || dialog == PageDialog::Prompt)
        return S_OK;
    const std::string message =
        read_engine_text([&](LPWSTR* out) { return args->get_Message(out); });
    if (actions_.ask_user(dialog, message))
        args->Accept();
    return S_OK;
}

HRESULT EngineAnswers::process_failed(ICoreWebView2ProcessFailedEventArgs* args,
                                      Clock::time_point now) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind)))
        return S_OK;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // Every document went with it, and the web view cannot load anything any more: a
            // new one is made, unless the engine keeps ending as soon as it starts.
            if (browser_restarts_.on_end(now) == Recovery::ShowFallback) {
                actions_.documents_gone();
                std::fprintf(stderr,
                             "the web view's browser process keeps ending; the web view is not "
                             "made again\n");
                return S_OK;
            }
            std::fprintf(stderr,
                         "the web view's browser process ended; making the web view "
                         "again\n");
            actions_.remake_web_view();
            break;
        default:
            // A frame's own process, or one of the engine's helpers: the page goes on.
            return S_OK;
    }
    // Their waiting calls would be answered to no one; their mailboxes would fill for no one.
    actions_.documents_gone();
    const std::string shown = page_to_return_to(actions_.shown_page());
    switch (restarts_.on_end(now)) {
        case Recovery::Reload: {
            const std::string page = committed_page_.empty() ? shown : committed_page_;
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                std::fprintf(stderr, "the page's web process ended; loading the page again\n");
            if (!page.empty())
                load_for_the_program(page, now);
            break;
        }
        case Recovery::ShowFallback:
            std::fprintf(stderr,
                         "the page's web process ended again; it is not loaded again until the "
                         "user asks\n");
            show_local_page(fallback_page_address(FallbackReason::CrashLoop),
                            committed_page_.empty() ? shown : page_to_return_to(committed_page_),
                            now);
            break;
    }
    return S_OK;
}

}  // namespace vq::shell::win32
