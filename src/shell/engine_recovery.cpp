/*
 * Decides what follows when the web engine or a page load fails, and when the engine's storage
 * grows too large. Only EngineRestarts keeps state between calls. The count of failed tries
 * travels in the fallback page's own address instead: fallback_page_address writes it, and
 * fallback_page_after_failure reads it back from the page shown and raises it. For temporary
 * files, the measured use is handed to answer_for_temporary_files, which compares it with the
 * limits.
 */
#include "shell/engine_recovery.hpp"

#include <algorithm>
#include <charconv>

#include <boost/url/url.hpp>

#include "config/constants.hpp"
#include "config/local_pages.hpp"
#include "config/url_reading.hpp"
#include "core/ascii.hpp"

namespace vq::shell {

namespace {

// The fallback page waits its longest between tries long before this; the count only stays
// a short number.
constexpr unsigned kMaxFallbackTries = 1000;

// Taken for a volume whose size the system does not tell: a small disk's.
constexpr std::uint64_t kAssumedVolumeBytes = std::uint64_t{32} << 30;

// Path and query are ignored, so the fallback page matches whatever its reason or count.
bool is_local_page(const boost::urls::url_view& page) {
    return page.scheme() == config::kLocalPageScheme &&
           page.encoded_host() == config::kLocalAssetHost;
}

}  // namespace

// Times must not go backwards, as the oldest is expected in front. After reloads at 0, 10 and 20
// s, an end at 30 s shows the fallback page, while one at 121 s first drops the entry at 0 and
// reloads.
Recovery EngineRestarts::on_end(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() > kPeriod)
        reloads_.pop_front();
    if (reloads_.size() >= kMaxReloads) {
        reloads_.clear();
        return Recovery::ShowFallback;
    }
    reloads_.push_back(now);
    return Recovery::Reload;
}

FailedLoadShows page_for_failed_load(LoadFailure failure, bool web_page) {
    switch (failure) {
        case LoadFailure::StoppedByRules:
        case LoadFailure::Stopped:
        case LoadFailure::Unshowable:
            return FailedLoadShows::CurrentPage;
        case LoadFailure::InFrame:
        case LoadFailure::Certificate:
            // The engine's page says whose certificate failed; nothing of ours could say more.
            return FailedLoadShows::EnginePage;
        case LoadFailure::Unreachable:
            // A local page that fails would only fail again; the one that was there stays.
            return web_page ? FailedLoadShows::FallbackPage : FailedLoadShows::CurrentPage;
    }
    // Catches any value the cases above leave out, keeping the page that is there.
    return FailedLoadShows::CurrentPage;
}

std::string fallback_page_address(FallbackReason reason, unsigned tries) {
    boost::urls::url address(std::string(config::kLocalPageScheme) + "://" +
                             std::string(config::kLocalAssetHost) + "/");
    address.params().append(
        {"reason", reason == FallbackReason::CrashLoop ? "crash-loop" : "unreachable"});
    // A count of zero is left out of the address; the reader takes a missing count as a first
    // failed try from the fallback page.
    if (tries > 0)
        address.params().append({"tries", std::to_string(tries)});
    return std::string(address.buffer());
}

// A web page or a crash-loop page gives a count of 0, and an unreachable page without a readable
// count gives 1. After that tries=1 becomes 2, and tries=1000 stays at 1000.
std::string fallback_page_after_failure(std::string_view shown) {
    unsigned tries = 0;
    const auto page = config::read_url(shown);
    if (page && is_local_page(*page)) {
        const auto params = boost::urls::url_view(*page).params();
        const auto reason = params.find("reason");
        if (reason != params.end() && (*reason).value == "unreachable") {
            tries = 1;
            const auto before = params.find("tries");
            if (before != params.end()) {
                const std::string text = (*before).value;
                unsigned count = 0;
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), count);
                // When the number overflows, from_chars still moves past all its digits, so this
                // test holds and the error is judged below. Text such as "12x" stops early and
                // leaves the count at 1.
                if (end == text.data() + text.size() && !text.empty()) {
                    const bool too_many =
                        error == std::errc::result_out_of_range || count >= kMaxFallbackTries;
                    tries = too_many ? kMaxFallbackTries : count + 1;
                }
            }
        }
    }
    return fallback_page_address(FallbackReason::Unreachable, tries);
}

std::string page_to_return_to(std::string_view shown) {
    const auto page = config::read_url(shown);
    if (!page)
        return {};
    const auto scheme = page->scheme_id();
    const bool web_page =
        scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https;
    return web_page ? std::string(page->buffer()) : std::string();
}

std::string page_for_users_reload(std::string_view shown, std::string_view recorded) {
    const auto page = config::read_url(shown);
    if (!page || !is_local_page(*page))
        return {};
    // The recorded address is used only when it is https, names no port and has the service's
    // host; anything else, an empty record included, leads to the front page.
    const auto service_page = config::read_url(recorded);
    if (service_page && service_page->scheme_id() == boost::urls::scheme::https &&
        !service_page->has_port() &&
        ascii_lower(service_page->encoded_host()) == config::kServiceHost) {
        return std::string(service_page->buffer());
    }
    return "https://" + std::string(config::kServiceHost) + "/";
}

// The assumed size also keeps the division from meeting zero: a 1 GiB cap on an unknown volume
// gives 1/32. A cap larger than the volume is held to 1.0.
double storage_ratio(std::uint64_t cap_bytes, std::uint64_t volume_bytes) {
    const std::uint64_t volume = volume_bytes == 0 ? kAssumedVolumeBytes : volume_bytes;
    return std::min(1.0, static_cast<double>(cap_bytes) / static_cast<double>(volume));
}

// The error code overloads keep file system errors from throwing. A failure to open or advance
// ends the loop, and what was counted so far is returned.
TemporaryFilesUse measure_temporary_files(const std::filesystem::path& folder,
                                          std::size_t max_files) {
    TemporaryFilesUse use;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator();
         entries.increment(error)) {
        std::error_code gone;
        // Links are not followed: only what is in the folder counts.
        if (!std::filesystem::is_regular_file(entries->symlink_status(gone)))
            continue;
        const std::uintmax_t size = entries->file_size(gone);
        // A file removed while it was counted holds nothing.
        if (gone)
            continue;
        use.bytes += size;
        // The file's bytes are added before this test, and the count ends at one past the limit,
        // so with max_files at 4096 it stops at 4097. That excess is what the strict comparison in
        // answer_for_temporary_files looks for.
        if (++use.files > max_files)
            break;
    }
    return use;
}

// Either limit is enough by itself, and use exactly at a limit is still kept.
TemporaryFilesAnswer answer_for_temporary_files(TemporaryFilesUse use, const EngineLimits& limits) {
    return use.bytes > limits.temporary_files_bytes || use.files > limits.temporary_files_count
               ? TemporaryFilesAnswer::EndNetworkProcess
               : TemporaryFilesAnswer::Keep;
}

// A sandbox failure takes the place of the engine's message, which is then left out. Newlines are
// replaced after joining, so they are caught in whichever text was used.
std::string engine_failure_detail(std::string_view engine_message,
                                  std::string_view sandbox_failure) {
    std::string detail;
    if (!sandbox_failure.empty()) {
        detail = "the web pages' sandbox cannot start: ";
        detail += sandbox_failure;
    } else {
        detail = "the web engine failed: ";
        detail += engine_message.empty() ? std::string_view("no reason given") : engine_message;
    }
    // One line, whatever the texts held.
    std::replace(detail.begin(), detail.end(), '\n', ' ');
    return detail;
}

}  // namespace vq::shell
