#pragma once

// The one place that decides where a window's navigations go. The backend turns each engine
// event into a NavigationRequest (the address as the engine reports it, what kind of event it
// is, whether the user's gesture carried it) and applies the NavigationAnswer, which says all
// it must do, the address to hand to the desktop included; it decides nothing itself. The
// guard calls nothing back.

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "shell/load_failure.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/navigation_scope.hpp"

namespace vq::shell {

enum class NavigationEvent {
    // The page or one of its frames asks to navigate (the engine does not say which).
    Navigation,
    // A page asks for a new window (`target=_blank`, `window.open`, a middle click).
    NewWindow,
    // A top-level load started; its target is not known yet.
    LoadStarted,
    // The started top-level load's target became known: its first request or its new address.
    LoadTarget,
    // The response to a load's main resource arrived (main_frame: the top-level document's).
    Response,
    // A top-level load replaced the page; target is the page now shown.
    LoadCommitted,
    // A top-level load failed before it showed anything.
    LoadFailed,
    // The top-level document's link-click script asks for a link that leaves the scope.
    LinkLeaving,
    // A download started.
    Download,
    // A host asks the user to log in (target is the host alone).
    Login,
    // A document asks the user to pick files (the engine does not say which document).
    FilePick,
};

struct NavigationRequest {
    NavigationEvent event = NavigationEvent::Navigation;
    std::string_view target{};
    bool main_frame = false;
    bool user_gesture = false;
    bool redirect = false;
    // Login: the request is for the user's own proxy.
    bool for_proxy = false;
    // LoadFailed: why.
    LoadFailure failure = LoadFailure::Unreachable;
};

enum class Verdict {
    Proceed,  // the engine goes on; a failed load gets the engine's own error page
    Cancel,   // the engine's action is cancelled; a failed load leaves the page as it is
    Recover,  // a failed load of the window's own page: the recovery rules answer for address
};

struct NavigationAnswer {
    Verdict verdict = Verdict::Proceed;
    // The top-level load under way is stopped as well.
    bool stop_load = false;
    // An address to load in the window as the program's own navigation (LinkLeaving,
    // NewWindow), as the engine reported it; empty when there is none.
    std::string load_instead{};
    // Recover: the window's own page that failed.
    std::optional<boost::urls::url> failed_page{};
    // The local page's retry: the local page shown gives way to this address, in its place in
    // the window's history, as the program's own navigation; empty when there is none.
    std::string replace_page{};
    // An address to hand to the system's default handler (as read, with the characters the
    // engine leaves unescaped percent-encoded); empty when there is none.
    std::string hand_to_desktop{};

    bool operator==(const NavigationAnswer&) const = default;
};

class NavigationGuard {
  public:
    using Clock = GestureLog::Clock;

    // Without a scope everything stays in the window, nothing is handed to the desktop, and no
    // download is kept.
    explicit NavigationGuard(std::optional<NavigationScope> scope);

    // How long after the service page's reported click its file pick may come.
    static constexpr std::chrono::seconds kFilePickAfterClick{5};

    NavigationAnswer decide(const NavigationRequest& request, Clock::time_point now);

    // Whether the engine tells the top-level document about its own navigations; without
    // that, no started load is stopped for want of a report.
    void set_announcements_work(bool work) { announcements_work_ = work; }
    // A real click or key press of the user's in the web view, frames included.
    void user_clicked(Clock::time_point now) {
        clicks_.clicked(now);
        last_user_click_ = now;
    }
    // The top-level document, at `page`, reports a real click of the user's in itself.
    void page_clicked(std::string_view page, Clock::time_point now);
    // The top-level document announced a navigation as its own.
    void page_announced(std::string_view target, Clock::time_point now);
    // The program (the user's own commands included) loads target; empty: the page shown.
    void program_asks(std::string_view target, Clock::time_point now);
    // The local page that the program loads next stands for the window's own page that failed
    // (empty: none), which the local page's retry goes back to.
    void program_shows_local_page(std::string_view failed_page) { failed_page_ = failed_page; }
    // The page the local page stands for, as last recorded.
    const std::string& local_page_stands_for() const { return failed_page_; }

    const std::optional<NavigationScope>& scope() const { return scope_; }

  private:
    NavigationAnswer navigation(const NavigationRequest& request, Clock::time_point now);
    NavigationAnswer new_window(const NavigationRequest& request, Clock::time_point now);
    NavigationAnswer response(const NavigationRequest& request, Clock::time_point now);
    NavigationAnswer load_failed(const NavigationRequest& request, Clock::time_point now);
    NavigationAnswer link_leaving(const NavigationRequest& request);
    NavigationAnswer local_page(std::string_view target, Clock::time_point now);
    bool is_local_page(std::string_view target) const;
    // Cancelled, with target handed to the desktop on an unused click of the user's, which it
    // uses up.
    NavigationAnswer hand_over_on_a_click(const std::optional<boost::urls::url>& target,
                                          Placement placement, Clock::time_point now);
    // Judges the started top-level load by its target; true when it is stopped.
    bool judge_started_load(std::string_view target, Clock::time_point now);
    // Where target goes; an unparsable one is refused.
    Placement place(const std::optional<boost::urls::url>& target) const;

    std::optional<NavigationScope> scope_;
    // The user's last real click anywhere in the web view, and the last one the service's
    // top-level document reported as its own: a file pick goes ahead only for the latter.
    std::optional<Clock::time_point> last_user_click_;
    std::optional<Clock::time_point> service_page_clicked_;
    // Navigations a user's click asked for, to trace downloads and hand-overs back to them.
    GestureLog gestures_;
    // The last redirect to an address the window does not keep: when content rules stop a
    // redirected top-level load, the engine reports the address the load started from.
    std::string refused_redirect_;
    Clock::time_point refused_redirect_at_;
    // The user's real clicks: each hands at most one address over.
    UserClicks clicks_;
    // Navigations that the top-level document announced as its own, and those the program or
    // the user's own commands asked for.
    GestureLog asked_;
    // The program's own loads of its local pages, which nobody else may load.
    GestureLog program_asked_;
    // The window's own page whose failure the local page shown stands for.
    std::string failed_page_;
    bool announcements_work_ = false;
    // The address of the page the window shows (as committed).
    std::string shown_page_;
    // Whether the top-level load under way was judged yet, and whether it may replace the page.
    bool started_load_judged_ = true;
    bool started_load_goes_on_ = true;
    // The address that the page or the program asked for and the load under way used up.
    std::string started_load_asked_for_;
};

}  // namespace vq::shell
