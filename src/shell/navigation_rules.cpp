/*
 * Holds the decisions behind the navigation guard: which route an address takes, and whether a
 * recorded click or ask still covers it. Clicks and asked-for addresses wait in bounded queues,
 * oldest first, that drop their oldest entries when full. Spending or taking an entry removes it,
 * so the guard must record before it asks, and asking twice can give different answers.
 */
#include "shell/navigation_rules.hpp"

#include <algorithm>

#include "config/url_reading.hpp"
#include "core/ascii.hpp"

namespace vq::shell {

Route route_other_scheme(bool stays_in_window, bool user_gesture) {
    if (stays_in_window)
        return Route::Proceed;
    return user_gesture ? Route::HandOver : Route::Refuse;
}

Route route_new_window(bool is_web_scheme, bool stays_in_window, bool user_gesture) {
    // A gesture makes no difference here: a non-web address that stays is refused even on a click.
    if (stays_in_window)
        return is_web_scheme ? Route::Proceed : Route::Refuse;
    return user_gesture ? Route::HandOver : Route::Refuse;
}

void UserClicks::clicked(Clock::time_point now) {
    unused_.push_back(now);
    while (unused_.size() > kCapacity)
        unused_.pop_front();
}

bool UserClicks::spend(Clock::time_point now) {
    // Entries run oldest first, so pruning stops at the first usable click; that one is spent and
    // newer ones remain.
    while (!unused_.empty() && (now < unused_.front() || now - unused_.front() > kMaxAge))
        unused_.pop_front();
    if (unused_.empty())
        return false;
    unused_.pop_front();
    return true;
}

bool hand_over_stopped_page(bool asked_by_service_page, bool navigation_had_gesture,
                            UserClicks& clicks, UserClicks::Clock::time_point now) {
    if (asked_by_service_page)
        return true;
    // The order matters: without a gesture on the navigation, no click is used up.
    return navigation_had_gesture && clicks.spend(now);
}

void GestureLog::record(std::string_view url, bool user_gesture, Clock::time_point now) {
    entries_.push_back({std::string(url), user_gesture, now});
    while (entries_.size() > kCapacity)
        entries_.pop_front();
}

bool blank_page_goes_ahead(const boost::urls::url_view& target) {
    if (ascii_lower(target.scheme()) != "about")
        return true;
    // So about:srcdoc passes and about:blank does not.
    return target.encoded_path() == "srcdoc";
}

bool top_level_load_goes_on(std::string_view target, GestureLog& asked, GestureLog& program_asked,
                            std::chrono::steady_clock::time_point now,
                            std::string_view local_pages_prefix) {
    // A page's own announcement, found in asked alone, cannot open a local page.
    if (is_local_page_address(target, local_pages_prefix))
        return program_asked.take_gesture(target, now);
    if (asked.take_gesture(target, now))
        return true;
    constexpr std::string_view secure = "https://";
    if (!target.starts_with(secure))
        return false;
    const std::string plain = "http://" + std::string(target.substr(secure.size()));
    return asked.take_gesture(plain, now);
}

bool is_local_page_address(std::string_view target, std::string_view local_pages_prefix) {
    const std::size_t colon = local_pages_prefix.find(':');
    // An empty prefix, as passed without a scope, makes no address local.
    if (colon == std::string_view::npos || colon == 0 || target.size() <= colon ||
        target[colon] != ':') {
        return false;
    }
    return ascii_lower(target.substr(0, colon)) == ascii_lower(local_pages_prefix.substr(0, colon));
}

bool is_script_address(std::string_view target) {
    // Browsers drop leading spaces and control characters, and tabs and newlines anywhere, before
    // they read the scheme.
    std::string scheme;
    bool ended = false;
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':') {
            ended = true;
            break;
        }
        // "java\tscript:" thus reads as javascript, while a space inside the name is kept and
        // prevents a match.
        if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && byte <= 0x20))
            continue;
        scheme += ascii_lower(std::string_view(&c, 1));
        if (scheme.size() > 16)
            return false;
    }
    return ended && (scheme == "javascript" || scheme == "vbscript");
}

bool GestureLog::has_gesture(std::string_view url, Clock::time_point now) const {
    // The newest entry decides: a later record without a gesture hides an earlier click on the
    // same address.
    const auto latest = std::find_if(entries_.rbegin(), entries_.rend(),
                                     [&](const Entry& entry) { return entry.url == url; });
    return latest != entries_.rend() && latest->user_gesture && now >= latest->at &&
           now - latest->at <= kMaxAge;
}

bool GestureLog::take_gesture(std::string_view url, Clock::time_point now) {
    const auto latest = std::find_if(entries_.rbegin(), entries_.rend(),
                                     [&](const Entry& entry) { return entry.url == url; });
    if (latest == entries_.rend())
        return false;
    const bool clicked = latest->user_gesture && now >= latest->at && now - latest->at <= kMaxAge;
    // A reverse iterator's base is one element further on, hence the step. The entry goes even
    // when it is stale or had no gesture.
    entries_.erase(std::next(latest).base());
    return clicked;
}

}  // namespace vq::shell
