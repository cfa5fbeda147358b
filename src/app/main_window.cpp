#include "app/main_window.hpp"

#include <span>
#include <string>

#include "app/navigation_policy.hpp"
#include "app/open_external.hpp"
#include "config/constants.hpp"
#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> init_script;
}  // namespace vq::embedded

namespace vq::app {

namespace {

std::string init_script_text() {
    return embedded_text(embedded::init_script);
}

}  // namespace

Result<void> create_main_window(const shell::AppHandle& app,
                                const boost::urls::url_view& dashboard) {
    auto handler = [app](const boost::urls::url_view& target) {
        const WindowHosts hosts{config::kServiceHost, config::kLocalAssetHost};
        if (decide_navigation(target, hosts) == NavigationDecision::StayInWindow)
            return true;
        // A failure to hand it over is dropped: the navigation is refused either way.
        (void)open_externally(target.buffer());
        return false;
    };
    auto window =
        shell::WindowBuilder(std::string(kMainWindowLabel), std::string(dashboard.buffer()))
            .page_script(init_script_text())
            .on_navigation(std::move(handler))
            .title(std::string(kMainWindowTitle))
            .inner_size(kMainWindowSize)
            .min_inner_size(kMainWindowMinSize)
            .build(app);
    if (!window)
        return std::unexpected(window.error());
    return {};
}

}  // namespace vq::app
