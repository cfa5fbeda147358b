#pragma once

// The bridge's own page-side scripts, compiled in. Extensions bring their members' scripts.

#include <string>
#include <string_view>

namespace vq::shell::bridge_scripts {

// The isolated script world in which the bridge's native half listens.
inline constexpr std::string_view kWorld = "vq-bridge";

// Runs in the bridge's isolated script world of every document.
std::string isolated_world();

// Builds `__APP_BRIDGE__` with the shell's members, for the web view with this label.
std::string global_object(std::string_view window_label);

}  // namespace vq::shell::bridge_scripts
