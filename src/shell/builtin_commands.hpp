#pragma once

// The shell's own command groups, each registered like an extension under its group name.
// Groups the program does not provide (image, menu, tray) are not registered, so their
// commands answer "not found" after the grants admit them.

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace vq::shell {

// The version of this web-view shell, as `plugin:app|shell_version` reports it.
inline constexpr std::string_view kShellVersion = "1.0.0";

Extension app_commands();
Extension event_commands();
Extension path_commands();
Extension resources_commands();
Extension webview_commands();
Extension window_commands();

}  // namespace vq::shell
