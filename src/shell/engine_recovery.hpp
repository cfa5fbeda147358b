#pragma once

// What the window does when its engine lets it down: a web process that ended (crash, kill,
// memory limit), a page of the window's own that could not be loaded, and the limits the engine
// runs under. Portable decisions; the backend reports what the engine said and applies them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/load_failure.hpp"

namespace vq::shell {

enum class Recovery {
    Reload,        // the page is loaded again; the engine starts a new web process for it
    ShowFallback,  // a crash loop: the local fallback page, which reloads only when asked
};

// Counts the ends of the web process. Each is answered by a reload, up to kMaxReloads within
// kPeriod; the next one within that time is a crash loop, answered by the fallback page. The
// count then starts afresh, so every further reload follows a user's "Thử lại".
class EngineRestarts {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxReloads = 3;
    static constexpr std::chrono::seconds kPeriod{120};

    Recovery on_end(Clock::time_point now);

  private:
    std::deque<Clock::time_point> reloads_;
};

enum class FailedLoadShows {
    CurrentPage,   // the page that was there stays, nothing is shown over it
    EnginePage,    // the engine's own error page, where the user can act on what it says
    FallbackPage,  // the local fallback page, which loads the page again once it answers
};

// What the window shows for a failed load of a page it keeps; `web_page` is true for http(s)
// addresses, the service's own pages. A frame's failure is the frame's: the engine shows it.
FailedLoadShows page_for_failed_load(LoadFailure failure, bool web_page);

// Why the fallback page is shown; the page words its message after it.
enum class FallbackReason {
    Unreachable,  // waits for the service to answer, then loads the failed page again by itself
    CrashLoop,    // waits for the user's "Thử lại"
};

// The local fallback page's address for a reason. The page it stands for is the program's to
// record, never named in the address. `tries` counts the loads of that page that already failed
// from the fallback page.
std::string fallback_page_address(FallbackReason reason, unsigned tries = 0);

// The fallback page for a page of the service that could not be loaded, given the page the
// window showed then (as the engine reports it). When that was the fallback page itself, its
// check said the service answers and yet the page did not load: a proxy answers in the
// service's place. The count of such tries grows, and the page then waits before it loads the
// page again instead of trusting its check, so the window never spins.
std::string fallback_page_after_failure(std::string_view shown);

// The page the fallback page returns to, from the address the web view shows as the engine
// reports it: that address read as browsers write it when it is a web page, else empty.
std::string page_to_return_to(std::string_view shown);

// What the user's reload loads when the window shows `shown` (as the engine reports it): for
// the local fallback page, the service page it stands in for as the program recorded it
// (`recorded`), at once (the service's front page when that is none of the service's); empty
// for any other page, which reloads itself.
std::string page_for_users_reload(std::string_view shown, std::string_view recorded);

// The fraction of a volume's size the engine's storage ratio settings need so that a cap in
// bytes holds on that volume. An unknown volume size gives a ratio for a small disk.
double storage_ratio(std::uint64_t cap_bytes, std::uint64_t volume_bytes);

// What the engine may use: memory of the web process and of the network process, stored data
// per origin and in all, and its temporary files (bytes and count).
struct EngineLimits {
    unsigned memory_limit_mib;
    unsigned network_memory_limit_mib;
    std::uint64_t origin_storage_bytes;
    std::uint64_t total_storage_bytes;
    std::uint64_t temporary_files_bytes;
    std::size_t temporary_files_count;
};

inline constexpr EngineLimits kEngineLimits{
    .memory_limit_mib = 2048,
    .network_memory_limit_mib = 512,
    .origin_storage_bytes = std::uint64_t{256} << 20,
    .total_storage_bytes = std::uint64_t{1} << 30,
    .temporary_files_bytes = std::uint64_t{512} << 20,
    .temporary_files_count = 4096,
};

// What the engine's temporary folder holds. The network process writes a file there for every
// `Blob` a page stores in IndexedDB, a partner's in-memory storage included, and keeps it as
// long as the value lives: that is disk, not the process's memory, so its memory limit does not
// bound it.
struct TemporaryFilesUse {
    std::uint64_t bytes = 0;
    std::size_t files = 0;
};

// Counts the files under `folder` and their sizes, stopping once more than `max_files` are
// seen (that is over the limit already, and a folder of many files stays cheap to check). A
// missing folder holds nothing.
TemporaryFilesUse measure_temporary_files(const std::filesystem::path& folder,
                                          std::size_t max_files);

enum class TemporaryFilesAnswer {
    Keep,
    // The network process is ended, and the page's web process with it (its end's answer):
    // what was stored goes with them, and the folder is emptied.
    EndNetworkProcess,
};

TemporaryFilesAnswer answer_for_temporary_files(TemporaryFilesUse use, const EngineLimits& limits);

// What the program says when it ends because the engine gave up on a process it cannot start
// (the engine would end the program itself, with no word of ours). `sandbox_failure` is what
// the sandbox's launcher said when tried on its own, empty when it starts: then the engine's
// own message is all there is to say.
std::string engine_failure_detail(std::string_view engine_message,
                                  std::string_view sandbox_failure);

}  // namespace vq::shell
