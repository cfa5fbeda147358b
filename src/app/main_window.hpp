#pragma once

#include "core/error.hpp"
#include "shell/app.hpp"

namespace vq::app {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr shell::LogicalSize kMainWindowSize{1440, 900};
inline constexpr shell::LogicalSize kMainWindowMinSize{820, 560};

// Creates window `main` on the dashboard with the page script and the navigation policy.
Result<void> create_main_window(const shell::AppHandle& app,
                                const boost::urls::url_view& dashboard);

}  // namespace vq::app
