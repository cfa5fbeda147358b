#pragma once

// The rules the navigation guard (navigation_guard.hpp) applies beyond the scope's: which
// addresses may be handed to the desktop and when, and which loads a frame may not start.
// Portable; the scope (navigation_scope.hpp) says what stays.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url_view.hpp>

namespace vq::shell {

enum class Route {
    Proceed,   // the engine goes on (at top level, only pages the scope keeps get this far)
    HandOver,  // the navigation is cancelled and the handler hands the address to the desktop
    Refuse,    // cancelled, nothing handed over
};

// A navigation of the page or of any frame to an address outside http(s). The engine does not
// say which frame asked, so nothing is handed to the desktop without the user's click.
Route route_other_scheme(bool stays_in_window, bool user_gesture);

// A request for a new window (`target=_blank`, `window.open`, a middle click). Only an http(s)
// page that stays in the window is loaded, in the window itself; everything else that stays
// (data:, blob:, about:) is refused, and a hand-over needs the user's click.
Route route_new_window(bool is_web_scheme, bool stays_in_window, bool user_gesture);

// The user's own clicks in the window, as the toolkit reports them, so that a click hands at
// most one address to the desktop however many navigations a page starts while it lasts.
class UserClicks {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a click may lead to a hand-over; the engine's own user activation is shorter.
    static constexpr std::chrono::seconds kMaxAge{10};
    static constexpr std::size_t kCapacity = 8;

    void clicked(Clock::time_point now);
    // Uses up the oldest click that is still fresh; false when there is none.
    bool spend(Clock::time_point now);

  private:
    std::deque<Clock::time_point> unused_;
};

// A top-level address that was stopped or could not load goes to the desktop when the
// service's own page asked for it (as its script may), or when the navigation carried a user's
// gesture and a click of the user's is still unused, which it then uses up. Anything else
// (a frame that was clicked once, long ago) is refused.
bool hand_over_stopped_page(bool asked_by_service_page, bool navigation_had_gesture,
                            UserClicks& clicks, UserClicks::Clock::time_point now);

// A navigation to an about: page (about:blank) never goes ahead: it loads at once, before a
// started top-level load could be stopped, and the engine does not say whether the top or a
// frame is asked to show it (a frame's report of its own could be made and then left unused).
// about:srcdoc, which only a frame's own srcdoc loads, goes ahead, as does any other address.
// A frame's first, empty document is no navigation and is not affected.
bool blank_page_goes_ahead(const boost::urls::url_view& target);

class GestureLog;

// A top-level load of target that has started goes on when the top-level document or the
// program (the user's own commands included) asked for it lately, as recorded in asked (the
// service host is loaded over https, so an ask for its http form counts too); the ask is used
// up, so one ask lets one load through. Anything else was started by a frame (the engine lets a
// frame that was ever clicked navigate the top, and step through the window's history), and is
// stopped before it replaces the page, even a page of the service or the page shown itself.
// The program's own local pages (under local_pages_prefix, when not empty) are the program's
// alone: they go on only when the program asked for them, as recorded in program_asked.
bool top_level_load_goes_on(std::string_view target, GestureLog& asked, GestureLog& program_asked,
                            std::chrono::steady_clock::time_point now,
                            std::string_view local_pages_prefix);

// True for any address of the local pages' scheme (that of local_pages_prefix, "scheme://host/"),
// whatever its host, port or case.
bool is_local_page_address(std::string_view target, std::string_view local_pages_prefix);

// True for an address that runs script in the page it is loaded into (javascript:). Only the
// page's own script runs script: such an address never loads, however it is asked for, and is
// never handed to the desktop.
bool is_script_address(std::string_view target);

// Recent navigations and whether a user's click asked for each, so that a download can be
// traced back to the navigation that started it. Bounded in size and age.
class GestureLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::chrono::seconds kMaxAge{30};

    void record(std::string_view url, bool user_gesture, Clock::time_point now);
    // True when the latest navigation to url was clicked, and recently; that navigation is
    // forgotten, so one click starts at most one download.
    bool take_gesture(std::string_view url, Clock::time_point now);
    // The same answer, leaving the navigation where it is.
    bool has_gesture(std::string_view url, Clock::time_point now) const;

  private:
    struct Entry {
        std::string url;
        bool user_gesture;
        Clock::time_point at;
    };
    std::deque<Entry> entries_;
};

}  // namespace vq::shell
