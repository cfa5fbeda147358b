#include "single_instance/single_instance.hpp"

#include <cstdio>
#include <filesystem>

#include "config/constants.hpp"
#include "core/process.hpp"
#include "single_instance/guard.hpp"
#include "single_instance/main_thread_hand_over.hpp"

namespace vq::single_instance {

namespace {

struct ExtensionState {
    SecondLaunchCallback on_second_launch;
    std::shared_ptr<CopyEnding> ending = std::make_shared<CopyEnding>();
    // Held until the process ends. The clean-up before exit leaves it alone: when the
    // updater's installer start fails after that clean-up, the program runs on and must still
    // be the one copy; the system drops the guard with the process.
    std::unique_ptr<InstanceGuard> guard;
};

// Runs the callback on the main thread: at once when the guard calls there, else posted and
// waited for until it has run, the later launch's wait is over or the copy is ending.
LaunchHandler on_main_thread(shell::AppHandle app, SecondLaunchCallback callback,
                             std::shared_ptr<CopyEnding> ending) {
    MainThread main_thread{[app] { return app.is_main_thread(); },
                           [app](std::function<void()> work) { app.post(std::move(work)); }};
    return hand_to_main_thread(
        std::move(main_thread),
        [app, callback = std::move(callback)](const LaunchRequest& request) {
            app.on_behalf_of_launch(request.activation_token, [&] {
                if (callback)
                    callback(app, request.args, request.working_folder);
            });
        },
        std::move(ending));
}

// A guard that holds the lock but cannot listen still keeps later launches from becoming
// copies; they cannot reach this one, which is worth a line.
void report_listen_failure(const InstanceGuard* guard) {
    if (guard == nullptr)
        return;
    if (const std::string failure = guard->listen_failure(); !failure.empty()) {
        std::fprintf(stderr, "%s: later launches cannot reach this copy: %s\n",
                     std::string(config::kProductName).c_str(), failure.c_str());
    }
}

}  // namespace

std::unique_ptr<InstanceGuard> claim_or_hand_over(std::string_view identifier,
                                                  const std::vector<std::string>& args) {
    const auto folder = default_guard_folder();
    if (!folder)
        return nullptr;  // nowhere to keep a guard: run unguarded
    // The launcher usually claimed the guard already and became this program.
    if (auto inherited = take_inherited_guard(*folder, identifier))
        return inherited;
    auto claimed = claim_or_hand_over_launch(*folder, identifier, args, {});
    if (!claimed) {
        // A launch that was handed over (or could not be) ends quietly with status 0.
        std::fflush(stdout);
        std::fflush(stderr);
        exit_at_once(0);
    }
    report_listen_failure(claimed->get());
    return std::move(*claimed);
}

shell::Extension extension(std::unique_ptr<InstanceGuard> guard,
                           SecondLaunchCallback on_second_launch) {
    auto state = std::make_shared<ExtensionState>();
    state->on_second_launch = std::move(on_second_launch);
    state->guard = std::move(guard);
    shell::Extension ext;
    ext.name = "single-instance";
    ext.state = state;
    ext.init = [state](shell::AppHandle app) -> Result<void> {
        if (state->guard)
            state->guard->serve(on_main_thread(app, state->on_second_launch, state->ending));
        return {};
    };
    // The first exit hook: from here on a launch is not taken by this copy, which is going;
    // it becomes the next first copy once this process has ended.
    ext.on_exit = [state](shell::AppHandle) {
        state->ending->end();
        if (state->guard)
            state->guard->stop_answering();
    };
    return ext;
}

}  // namespace vq::single_instance
