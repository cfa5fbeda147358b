#pragma once

// The web view's engine events, answered: each event's arguments turned into the navigation
// guard's request (or the dialog, download and recovery rules' question), and the portable
// answer applied to the arguments (cancelled, handled, denied) and to the web view through
// EngineActions. Nothing here decides where an address goes; it only translates.
//
// WebView2 tells the top-level document's navigations (NavigationStarting) from a frame's
// (FrameNavigationStarting), says whether the user's gesture carried each, and raises every
// event before the engine acts. What the guard learns from other engines' facilities is told
// here from these events:
// - the content rules that stop a top-level document outside the scope before its request:
//   such a navigation is cancelled when it starts and reported as stopped by the rules (a
//   redirect as the load it was redirected from);
// - the user's clicks: an event the engine says the user's gesture carried is a click (its
//   redirects are not new ones), so that one gesture hands at most one address over.
// The engine does not say which document started a top-level navigation, and the top-level
// document does not announce its own here: top-level loads of pages the scope keeps go ahead.
//
// Windows only; main thread only.

#include <windows.h>

#include <webview2_uuids.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/dialog_guard.hpp"
#include "shell/engine_recovery.hpp"
#include "shell/navigation_guard.hpp"

namespace vq::shell::win32 {

// What the answers do to the web view beyond the event's own arguments.
class EngineActions {
  public:
    virtual ~EngineActions() = default;
    // Loads the address in the web view (the guard has been told it is the program's own).
    virtual void navigate(std::string_view address) = 0;
    // The page shown replaces itself with the address, leaving no entry in the history.
    virtual void replace_page(std::string_view address) = 0;
    virtual void hand_to_desktop(std::string_view address) = 0;
    // The address of the document the web view shows, as the engine reports it.
    virtual std::string shown_page() const = 0;
    // Draws the dialog over the window and waits for the user; true when the user accepted.
    virtual bool ask_user(PageDialog dialog, std::string_view message) = 0;
    virtual void documents_gone() = 0;
    // The engine's browser process ended, and the web view with it: a new one is made in the
    // window, and the loads asked for meanwhile wait for it.
    virtual void remake_web_view() = 0;
    // The folder kept downloads go to; none when the system does not tell.
    virtual std::optional<std::filesystem::path> download_folder() const = 0;
};

// The engine's failed-load status as the portable classification names it.
EngineError engine_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

class EngineAnswers {
  public:
    using Clock = NavigationGuard::Clock;

    EngineAnswers(std::optional<NavigationScope> scope, EngineActions& actions);

    // The program's own load (the start page, the user's commands): told to the guard, then
    // loaded.
    void program_loads(std::string_view address, Clock::time_point now);

    // top: NavigationStarting (the top-level document); otherwise FrameNavigationStarting.
    HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top,
                                Clock::time_point now);
    HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args,
                                 Clock::time_point now);
    HRESULT launching_external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args,
                                      Clock::time_point now);
    HRESULT navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args,
                                 Clock::time_point now);
    HRESULT download_starting(ICoreWebView2DownloadStartingEventArgs* args, Clock::time_point now);
    HRESULT login_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args,
                            Clock::time_point now);
    HRESULT permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args);
    HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args, Clock::time_point now);

    const NavigationGuard& guard() const { return guard_; }

  private:
    // What the answer asks beyond the engine's own decision.
    void apply(const NavigationAnswer& answer, Clock::time_point now);
    void load_for_the_program(std::string_view address, Clock::time_point now);
    void show_local_page(const std::string& address, const std::string& failed_page,
                         Clock::time_point now);
    // A top-level navigation outside the scope, stopped as the content rules stop it.
    void stopped_by_rules(std::uint64_t id, std::string_view failed_at, Clock::time_point now);
    void remember(std::uint64_t id, std::string_view address, bool redirect);
    // The navigation's first address (before redirects) and its latest.
    struct Started {
        std::uint64_t id;
        std::string first;
        std::string latest;
        bool cancelled = false;
    };
    Started* started(std::uint64_t id);

    NavigationGuard guard_;
    EngineActions& actions_;
    EngineRestarts restarts_;
    // The ends of the engine's browser process: past a loop of them the web view is not made
    // again.
    EngineRestarts browser_restarts_;
    // The top-level navigations under way, newest last; bounded.
    std::deque<Started> started_;
    // The page the web view last showed whole: a failed load leaves it in place.
    std::string committed_page_;
};

}  // namespace vq::shell::win32
