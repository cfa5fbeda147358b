/*
 * Collects the shell's own command groups into one list, in a fixed order, calling each group's
 * builder anew every time.
 */
#include "shell/app_state.hpp"
#include "shell/builtin_commands.hpp"

namespace vq::shell {

std::vector<Extension> builtin_extensions() {
    std::vector<Extension> groups;
    groups.push_back(app_commands());
    groups.push_back(event_commands());
    groups.push_back(path_commands());
    groups.push_back(resources_commands());
    groups.push_back(webview_commands());
    groups.push_back(window_commands());
    return groups;
}

}  // namespace vq::shell
