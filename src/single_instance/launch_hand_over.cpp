/*
 * Makes this launch the first copy or passes its folder and arguments to the one already running.
 * Claiming and handing over alternate until one succeeds or time runs out; an empty result means
 * this launch should end, answered or not.
 */
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config/constants.hpp"
#include "single_instance/guard.hpp"

namespace vq::single_instance {

HandOverResult hand_over_launch(const std::filesystem::path& folder, std::string_view identifier,
                                const std::vector<std::string>& args) {
    std::error_code error;
    // This overload reports failure through error instead of throwing; the folder then goes out
    // empty, and the arguments are still sent.
    const auto working_folder = std::filesystem::current_path(error);
    return hand_over(folder, identifier, kLaunchDataTag,
                     encode_launch_payload(error ? std::string() : working_folder.string(), args),
                     launch_activation_token());
}

std::optional<std::unique_ptr<InstanceGuard>> claim_or_hand_over_launch(
    const std::filesystem::path& folder, std::string_view identifier,
    const std::vector<std::string>& args, LaunchHandler on_launch) {
    const auto deadline = std::chrono::steady_clock::now() + kHandOverDeadline;
    for (;;) {
        // Passes a copy of the handler, since a failed claim uses it up and the next round needs
        // it again.
        if (auto claimed = claim_first_copy(folder, identifier, on_launch))
            return claimed;
        // The running copy took it; or it is ending (or still starting): try again, to reach
        // it or to follow it as the first copy.
        if (hand_over_launch(folder, identifier, args) == HandOverResult::Answered)
            return std::nullopt;
        // Tested after a full round, so at least one claim and one hand-over are tried.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kLookInterval);
    }
    std::fprintf(stderr, "%s is already running but does not answer; this launch ends here.\n",
                 std::string(config::kProductName).c_str());
    return std::nullopt;
}

}  // namespace vq::single_instance
