// The program's front door on Linux. It settles the one-copy question before the web engine and
// the toolkit are loaded, which is most of the program's start-up cost: a later launch hands
// over its working folder and arguments and ends here in a few milliseconds; the first copy
// keeps the guard it claimed and becomes the application with exec (same process, same pid).

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_options.hpp"
#include "config/constants.hpp"
#include "core/executable_path.hpp"
#include "core/fatal.hpp"
#include "single_instance/guard.hpp"

namespace {

// Where the application lives, relative to this launcher's folder (the same in the build
// tree and in an installation).
constexpr const char* kApplicationPath = VQ_APPLICATION_RELATIVE_PATH;

}  // namespace

int main(int argc, char** argv) {
    using namespace vq;
    const std::vector<std::string> args(argv, argv + argc);
    app::answer_informational_options(args);
    if (const auto folder = single_instance::default_guard_folder()) {
        auto claimed =
            single_instance::claim_or_hand_over_launch(*folder, config::kIdentifier, args, {});
        if (!claimed)
            return 0;  // the running copy took the launch
        // A guard that cannot listen is let go: the application claims for itself and says
        // why later launches cannot reach it.
        if (*claimed != nullptr && (*claimed)->listen_failure().empty() &&
            single_instance::keep_across_exec(**claimed)) {
            // Never destroyed here: exec replaces the process, and the descriptors it holds
            // go on into the application.
            (void)claimed->release();
        }
    }

    const auto self = current_executable_path();
    if (!self)
        fatal_at_start(self.error().message);
    const std::string application = (self->parent_path() / kApplicationPath).string();
    ::execv(application.c_str(), argv);
    const int error = errno;
    fatal_at_start("cannot start " + application + ": " + std::strerror(error));
}
