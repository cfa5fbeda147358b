/*
 * Opens the main window on the dashboard address and ties the navigation policy to it. One scope,
 * made from the configured hosts, goes both into the navigation handler and to the builder, so the
 * two work from the same rules. A failed build is passed back to the caller as its error.
 */
#include "app/main_window.hpp"

#include <span>
#include <string>

#include "app/navigation_policy.hpp"
#include "app/open_external.hpp"
#include "config/constants.hpp"
#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> init_script, dialog_guard;
}  // namespace vq::embedded

namespace vq::app {

namespace {

std::string init_script_text() {
    return embedded_text(embedded::init_script);
}

}  // namespace

Result<void> create_main_window(const shell::AppHandle& app,
                                const boost::urls::url_view& dashboard) {
    shell::NavigationScope scope =
        window_navigation_scope(config::kServiceHost, config::kLocalAssetHost);
    // The handler keeps its own copy of scope, taken here because the builder call below moves the
    // original away.
    auto handler = [app, scope](const boost::urls::url_view& target) {
        switch (decide_navigation(target, scope)) {
            case NavigationDecision::StayInWindow:
                return true;
            case NavigationDecision::OpenExternally:
                // A failure to hand it over is dropped: the navigation is refused either way.
                (void)open_externally(target.buffer());
                return false;
            case NavigationDecision::Refuse:
                return false;
        }
        // Reached only by a value outside the enumeration, which is refused too.
        return false;
    };
    auto window =
        shell::WindowBuilder(std::string(kMainWindowLabel), std::string(dashboard.buffer()))
            .page_script(embedded_text(embedded::dialog_guard))
            .page_script(init_script_text())
            .on_navigation(std::move(handler))
            .navigation_scope(std::move(scope))
            .title(std::string(config::kProductName))
            .inner_size(kMainWindowSize)
            .min_inner_size(kMainWindowMinSize)
            .build(app);
    if (!window)
        return propagate(window);
    return {};
}

}  // namespace vq::app
