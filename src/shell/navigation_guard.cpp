#include "shell/navigation_guard.hpp"

#include <chrono>
#include <utility>

#include "config/url_reading.hpp"

namespace vq::shell {

namespace {

// How long a refused redirect is remembered for the failed load that follows it.
constexpr std::chrono::seconds kRedirectMemory{5};
// The local page asks for its retry by navigating here, under the local pages' prefix.
constexpr std::string_view kLocalRetryPath = "retry";

std::optional<boost::urls::url> parse_target(std::string_view text) {
    auto parsed = config::read_url(text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

bool is_web_scheme(const boost::urls::url_view& url) {
    const auto scheme = url.scheme_id();
    return scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
}

NavigationAnswer proceed() {
    return {};
}

NavigationAnswer cancel() {
    return {.verdict = Verdict::Cancel};
}

// Cancelled; an address that leaves the window goes to the desktop, as read (the form every
// reader of addresses agrees on).
NavigationAnswer leave(const std::optional<boost::urls::url>& target, Placement placement) {
    NavigationAnswer answer = cancel();
    if (target && placement == Placement::OpenExternally)
        answer.hand_to_desktop = target->buffer();
    return answer;
}

}  // namespace

NavigationGuard::NavigationGuard(std::optional<NavigationScope> scope) : scope_(std::move(scope)) {}

Placement NavigationGuard::place(const std::optional<boost::urls::url>& target) const {
    if (!target)
        return Placement::Refuse;
    return scope_ ? scope_->place(*target) : Placement::StayInWindow;
}

void NavigationGuard::page_announced(std::string_view target, Clock::time_point now) {
    asked_.record(target, true, now);
}

void NavigationGuard::program_asks(std::string_view target, Clock::time_point now) {
    const std::string_view asked = target.empty() ? std::string_view(shown_page_) : target;
    asked_.record(asked, true, now);
    if (is_local_page(asked))
        program_asked_.record(asked, true, now);
}

bool NavigationGuard::is_local_page(std::string_view target) const {
    return scope_ && is_local_page_address(target, scope_->local_pages_prefix());
}

// The local pages are the program's: only its own loads show them, in the top or a frame. The
// local page's retry goes back to the page the program recorded as failed, never to an address
// the local page's own address names, and only from the local page shown.
NavigationAnswer NavigationGuard::local_page(std::string_view target, Clock::time_point now) {
    if (program_asked_.has_gesture(target, now))
        return proceed();
    const std::string retry = scope_->local_pages_prefix() + std::string(kLocalRetryPath);
    if (target != retry || !is_local_page(shown_page_))
        return cancel();
    NavigationAnswer answer = cancel();
    answer.replace_page =
        failed_page_.empty() ? "https://" + scope_->service_host() + "/" : failed_page_;
    return answer;
}

void NavigationGuard::page_clicked(std::string_view page, Clock::time_point now) {
    if (scope_ && scope_->is_service_page(page))
        service_page_clicked_ = now;
}

NavigationAnswer NavigationGuard::decide(const NavigationRequest& request, Clock::time_point now) {
    switch (request.event) {
        case NavigationEvent::Navigation:
            return navigation(request, now);
        case NavigationEvent::NewWindow:
            return new_window(request, now);
        case NavigationEvent::LoadStarted:
            started_load_judged_ = !(scope_ && announcements_work_);
            started_load_goes_on_ = true;
            return proceed();
        case NavigationEvent::LoadTarget:
            if (started_load_judged_)
                return proceed();
            return {.stop_load = judge_started_load(request.target, now)};
        case NavigationEvent::Response:
            return response(request, now);
        case NavigationEvent::LoadCommitted:
            shown_page_ = request.target;
            started_load_judged_ = true;
            return proceed();
        case NavigationEvent::LoadFailed:
            return load_failed(request, now);
        case NavigationEvent::LinkLeaving:
            return link_leaving(request);
        case NavigationEvent::Download:
            if (!scope_ || !scope_->may_download(request.target,
                                                 gestures_.take_gesture(request.target, now))) {
                return cancel();
            }
            return proceed();
        case NavigationEvent::Login:
            if (!scope_ || scope_->may_ask_for_login(request.target, request.for_proxy))
                return proceed();  // the engine asks the user
            return cancel();
        case NavigationEvent::FilePick:
            // The engine opens its file dialog only inside a click of the user's in the document
            // that asks; a frame's own click is not reported by the top-level document, so a
            // pick that follows one is refused. The report comes after the engine's own note of
            // the click, and before the dialog is asked for.
            if (!scope_ || (service_page_clicked_ && last_user_click_ &&
                            *service_page_clicked_ >= *last_user_click_ &&
                            now - *service_page_clicked_ <= kFilePickAfterClick))
                return proceed();  // the engine shows its file dialog
            return cancel();
    }
    return cancel();
}

// Top-level http(s) pages are held to the content rules, which stop every page outside the
// scope before its request; frames are not judged. Other schemes are decided here, and what
// would leave the window only leaves it on a user's click: the engine does not say which frame
// asked.
NavigationAnswer NavigationGuard::navigation(const NavigationRequest& request,
                                             Clock::time_point now) {
    gestures_.record(request.target, request.user_gesture, now);
    if (is_script_address(request.target))
        return cancel();
    if (is_local_page(request.target))
        return local_page(request.target, now);
    const auto target = parse_target(request.target);
    if (!scope_)
        return target ? proceed() : cancel();
    const Placement placement = place(target);
    const bool stays = placement == Placement::StayInWindow;
    if (target && is_web_scheme(*target)) {
        if (request.redirect && !stays) {
            refused_redirect_ = request.target;
            refused_redirect_at_ = now;
        }
        return proceed();
    }
    switch (route_other_scheme(stays, request.user_gesture)) {
        case Route::Proceed:
            // about:blank loads at once, before a started top-level load could be stopped, and
            // nothing tells whether the top or a frame is asked to show it.
            if (target && blank_page_goes_ahead(*target))
                return proceed();
            return cancel();
        case Route::HandOver:
            return hand_over_on_a_click(target, placement, now);
        case Route::Refuse:
            return cancel();
    }
    return cancel();
}

// Pages never open a second window: an http(s) page that stays loads in this one, when the
// top-level document asked for it. The engine does not say which frame asked for a new window,
// so one nobody asked for is a frame's, judged as the frame's navigations of the top are.
NavigationAnswer NavigationGuard::new_window(const NavigationRequest& request,
                                             Clock::time_point now) {
    const auto target = parse_target(request.target);
    if (!target || is_script_address(request.target) || is_local_page(request.target))
        return cancel();
    const bool web = is_web_scheme(*target);
    const Placement placement = place(target);
    const bool stays = placement == Placement::StayInWindow;
    const Route route = scope_ ? route_new_window(web, stays, request.user_gesture)
                               : (web ? Route::Proceed : Route::Refuse);
    switch (route) {
        case Route::Proceed:
            if (scope_ && !top_level_load_goes_on(request.target, asked_, program_asked_, now,
                                                  scope_->local_pages_prefix())) {
                return cancel();
            }
            return {.verdict = Verdict::Cancel, .load_instead = std::string(request.target)};
        case Route::HandOver:
            return hand_over_on_a_click(target, placement, now);
        case Route::Refuse:
            return cancel();
    }
    return cancel();
}

// What leaves the window without the top-level document's ask goes only with an unused click of
// the user's, which it uses up.
NavigationAnswer NavigationGuard::hand_over_on_a_click(
    const std::optional<boost::urls::url>& target, Placement placement, Clock::time_point now) {
    if (!clicks_.spend(now))
        return cancel();
    return leave(target, placement);
}

bool NavigationGuard::judge_started_load(std::string_view target, Clock::time_point now) {
    started_load_judged_ = true;
    started_load_goes_on_ = top_level_load_goes_on(target, asked_, program_asked_, now,
                                                   scope_ ? scope_->local_pages_prefix() : "");
    started_load_asked_for_ = started_load_goes_on_ ? std::string(target) : "";
    return !started_load_goes_on_;
}

// A load that a frame started never shows: it is stopped here at the latest, before it replaces
// the page (on a fast connection it may have answered before a stop could reach it). The
// handler sees the answered address again, which a redirect may have changed.
NavigationAnswer NavigationGuard::response(const NavigationRequest& request,
                                           Clock::time_point now) {
    if (!request.main_frame)
        return proceed();
    NavigationAnswer answer;
    if (!started_load_judged_)
        answer.stop_load = judge_started_load(request.target, now);
    if (!started_load_goes_on_) {
        answer.verdict = Verdict::Cancel;
        return answer;
    }
    const auto target = parse_target(request.target);
    const Placement placement = place(target);
    if (placement != Placement::StayInWindow) {
        answer.verdict = Verdict::Cancel;
        answer.hand_to_desktop = leave(target, placement).hand_to_desktop;
    }
    return answer;
}

// One that the content rules stopped, or one to an address the window does not keep, leaves
// the page where it is, without the engine's error page; its address is handed over as
// hand_over_stopped_page says. Failures of the window's own pages go to the recovery rules.
NavigationAnswer NavigationGuard::load_failed(const NavigationRequest& request,
                                              Clock::time_point now) {
    const std::string_view asked_for = request.target;
    auto target = parse_target(request.target);
    Placement placement = place(target);
    if (request.failure == LoadFailure::StoppedByRules && placement == Placement::StayInWindow) {
        // The load started on a page the window keeps and was redirected out of it.
        const bool recent = now - refused_redirect_at_ <= kRedirectMemory;
        if (refused_redirect_.empty() || !recent)
            return cancel();
        target = parse_target(refused_redirect_);
        refused_redirect_.clear();
        placement = place(target);
    }
    if (!target)
        return proceed();
    if (placement == Placement::StayInWindow)
        return {.verdict = Verdict::Recover, .failed_page = std::move(target)};
    // A decision already taken has handed the address over where it should; anything else
    // never showed the page, so it goes out now.
    if (request.failure != LoadFailure::Stopped) {
        // The page's ask was used up when the load started.
        const bool by_page = asked_.take_gesture(asked_for, now) ||
                             (!asked_for.empty() && asked_for == started_load_asked_for_);
        started_load_asked_for_.clear();
        const bool clicked = gestures_.take_gesture(asked_for, now);
        if (hand_over_stopped_page(by_page, clicked, clicks_, now))
            return leave(target, placement);
    }
    return cancel();
}

// The link script and the scope agree on what stays; should they not, the page loads.
NavigationAnswer NavigationGuard::link_leaving(const NavigationRequest& request) {
    if (is_script_address(request.target) || is_local_page(request.target))
        return cancel();
    const auto target = parse_target(request.target);
    const Placement placement = place(target);
    if (placement == Placement::StayInWindow)
        return {.verdict = Verdict::Cancel, .load_instead = std::string(request.target)};
    return leave(target, placement);
}

}  // namespace vq::shell
