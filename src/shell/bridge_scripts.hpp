#pragma once

// The page-side scripts of the bridge, compiled in.

#include <string>
#include <string_view>
#include <vector>

namespace vq::shell::bridge_scripts {

// Runs in the bridge's isolated script world of every document.
std::string isolated_world();

// The five scripts that build `__APP_BRIDGE__`, in order: the global with the shell's members,
// then the members `notification`, `opener`, `updater` and `windowState`. The first is made for
// the web view with this label.
std::vector<std::string> global_scripts(std::string_view window_label);

// The notification extension's replacement of the page's web notifications.
std::string notification_replacement();

// The opener extension's link-click script.
std::string opener_link_clicks();

}  // namespace vq::shell::bridge_scripts
