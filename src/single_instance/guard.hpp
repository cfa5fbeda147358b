#pragma once

// One running copy per user session. The first copy holds the guard and answers later
// launches; a later launch hands its request over and ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "single_instance/launch_message.hpp"

namespace vq::single_instance {

// Called in the first copy for each accepted launch message: on Linux on the guard's own
// thread, on Windows in the hidden window's procedure on the thread that claimed the guard.
// The second launch is answered once it returns, unless the copy stopped answering meanwhile.
using LaunchHandler = std::function<void(const LaunchRequest& request)>;

// The largest payload the first copy reads; a larger one is refused unread.
inline constexpr std::size_t kMaxLaunchPayload = 256 * 1024;

// How a second launch looks for the first copy and waits for its answer.
inline constexpr int kLookCount = 40;
inline constexpr std::chrono::milliseconds kLookInterval{25};
inline constexpr std::chrono::milliseconds kAnswerTimeout{10000};
// How long a later launch keeps trying to become the first copy or reach it: a copy that is
// ending holds its guard until it is gone, and the launch then becomes the next first copy.
inline constexpr std::chrono::milliseconds kHandOverDeadline{10000};
// The first copy's limits for each connection: the time to send the whole message, and how
// many connections it serves at once (beyond that the oldest is dropped).
inline constexpr std::chrono::milliseconds kClientDeadline{2000};
inline constexpr std::size_t kMaxClients = 256;

class InstanceGuard {
  public:
    virtual ~InstanceGuard() = default;
    // Starts answering later launches; until then they wait for their answer.
    virtual void serve(LaunchHandler on_launch) = 0;
    // The copy is ending: later launches are no longer answered (nor left waiting), and become
    // the next first copy once this process is gone. The guard itself is kept until then.
    virtual void stop_answering() {}
    // Why later launches cannot reach this copy, or empty when they can. Such a guard still
    // holds the one-copy lock, so later launches never become copies of their own.
    virtual std::string listen_failure() const { return {}; }
};

// Where the guard lives: the user's runtime folder, private to the user's session.
std::optional<std::filesystem::path> default_guard_folder();

// Becomes the first copy and returns the guard (which answers later launches through
// `on_launch` until it is destroyed; with no handler, from serve() on), or returns nothing
// when a first copy already runs.
// A guard that cannot be set up is no reason not to run: without the lock the copy runs
// unguarded (a null guard); with the lock but no way to listen, the guard says why in
// listen_failure().
std::optional<std::unique_ptr<InstanceGuard>> claim_first_copy(const std::filesystem::path& folder,
                                                               std::string_view identifier,
                                                               LaunchHandler on_launch);

// A small launcher may claim the guard and then become the program with exec: the guard's
// descriptors stay open across the exec and this environment variable names them.
inline constexpr const char* kInheritedGuardVariable = "VQ_RURIVOV_INSTANCE_GUARD";

// Keeps the guard's descriptors open across the exec that is about to follow and names them in
// the environment. False when that cannot be done; the program then claims for itself.
bool keep_across_exec(InstanceGuard& guard);

// The guard a launcher claimed and handed on across exec: only when the environment names it
// and it is really the held lock and listening socket of `identifier` in `folder`. The variable
// is removed either way, so no child inherits it.
std::unique_ptr<InstanceGuard> take_inherited_guard(const std::filesystem::path& folder,
                                                    std::string_view identifier);

enum class HandOverResult {
    Answered,  // the first copy handled the message
    NotFound,  // no first copy answered within the looks
    NoAnswer,  // the message was sent but not answered in time, or refused, or the copy ended
};

// Looks for the first copy and sends it one launch message, with the launch's activation token
// where the platform passes one (Linux; Windows lets the first copy take the foreground).
HandOverResult hand_over(const std::filesystem::path& folder, std::string_view identifier,
                         std::uint32_t tag, std::string_view payload,
                         std::string_view activation_token = {});

// The desktop's activation token for this launch, as its environment names it; empty where
// there is none or the platform passes none.
std::string launch_activation_token();

// Hands this launch (the working folder and `args`, the program path first) to the first copy.
HandOverResult hand_over_launch(const std::filesystem::path& folder, std::string_view identifier,
                                const std::vector<std::string>& args);

// A launch: becomes the first copy (the guard is returned, as claim_first_copy() returns it),
// or hands `args` over to the running copy (nothing is returned). A copy that is ending does
// not take the launch; this one then tries again until it is the first copy, within
// kHandOverDeadline. Only a copy that cannot be reached in that time loses the launch, and
// that is said on standard error.
std::optional<std::unique_ptr<InstanceGuard>> claim_or_hand_over_launch(
    const std::filesystem::path& folder, std::string_view identifier,
    const std::vector<std::string>& args, LaunchHandler on_launch);

}  // namespace vq::single_instance
