/*
 * Answers `--version` and `--help` from the arguments alone: one function picks the text, the
 * other prints it and ends the process, so its caller carries on only when neither option was
 * given.
 */
#include "app/program_options.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/constants.hpp"

namespace vq::app {

std::optional<std::string> informational_answer(const std::vector<std::string>& args) {
    const std::string name_and_version =
        std::string(config::kProductName) + " " + std::string(config::kVersion) + "\n";
    // Starts at 1 to step over the program path. The first of the two options wins, so `--help
    // --version` prints the help, and an argument has to match in full.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version")
            return name_and_version;
        if (args[i] == "--help") {
            return name_and_version +
                   "Usage: vq-rurivov [--help | --version]\n"
                   "Opens the dashboard of the VQ trading service in a window of its own. Only\n"
                   "one copy runs per desktop session: starting it again brings the running\n"
                   "window to the front, and any other arguments are passed on to it.\n"
                   "\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the name and version and exit\n";
        }
    }
    return std::nullopt;
}

void answer_informational_options(const std::vector<std::string>& args) {
    const auto answer = informational_answer(args);
    if (!answer)
        return;
    std::fputs(answer->c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace vq::app
