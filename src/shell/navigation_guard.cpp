#include "shell/navigation_guard.hpp"

#include <algorithm>

#include "config/url_reading.hpp"
#include "core/ascii.hpp"

namespace vq::shell {

namespace {

constexpr std::size_t kMaxFileNameBytes = 200;

}  // namespace

Route route_other_scheme(bool stays_in_window, bool user_gesture) {
    if (stays_in_window)
        return Route::Proceed;
    return user_gesture ? Route::HandOver : Route::Refuse;
}

Route route_new_window(bool is_web_scheme, bool stays_in_window, bool user_gesture) {
    if (stays_in_window)
        return is_web_scheme ? Route::Proceed : Route::Refuse;
    return user_gesture ? Route::HandOver : Route::Refuse;
}

std::string safe_download_name(std::string_view suggested) {
    const std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        name += c;
    }
    const auto trimmed = [](char c) { return c == '.' || c == ' '; };
    while (!name.empty() && trimmed(name.front()))
        name.erase(name.begin());
    while (!name.empty() && trimmed(name.back()))
        name.pop_back();
    if (name.size() > kMaxFileNameBytes) {
        std::size_t end = kMaxFileNameBytes;
        // Never cut a UTF-8 sequence in two.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name.empty() ? "download" : name;
}

std::filesystem::path download_folder(const std::filesystem::path& xdg_download_dir,
                                      const std::filesystem::path& home) {
    if (xdg_download_dir.empty() ||
        xdg_download_dir.lexically_normal() == home.lexically_normal() ||
        xdg_download_dir.lexically_normal() == (home / "").lexically_normal()) {
        return home / "Downloads";
    }
    return xdg_download_dir;
}

std::filesystem::path free_download_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate =
            n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension;
        const std::filesystem::path path = folder / candidate;
        if (!exists(path))
            return path;
    }
    return {};
}

void UserClicks::clicked(Clock::time_point now) {
    unused_.push_back(now);
    while (unused_.size() > kCapacity)
        unused_.pop_front();
}

bool UserClicks::spend(Clock::time_point now) {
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
    return target.encoded_path() == "srcdoc";
}

bool top_level_load_goes_on(std::string_view target, GestureLog& asked, GestureLog& program_asked,
                            std::chrono::steady_clock::time_point now,
                            std::string_view local_pages_prefix) {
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
        if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && byte <= 0x20))
            continue;
        scheme += ascii_lower(std::string_view(&c, 1));
        if (scheme.size() > 16)
            return false;
    }
    return ended && (scheme == "javascript" || scheme == "vbscript");
}

bool GestureLog::has_gesture(std::string_view url, Clock::time_point now) const {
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
    entries_.erase(std::next(latest).base());
    return clicked;
}

}  // namespace vq::shell
