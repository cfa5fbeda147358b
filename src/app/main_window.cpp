/*
 * Opens the main window on the dashboard address. One navigation scope supplies the values filled
 * into both page scripts and then goes to the window as its rule for which addresses stay. A
 * failure to get the scope or to build the window is returned to the caller.
 */
#include "app/main_window.hpp"

#include <span>
#include <string>

#include "app/open_external.hpp"
#include "config/constants.hpp"
#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> init_script, dialog_guard;
}  // namespace vq::embedded

namespace vq::app {

Result<void> create_main_window(const shell::AppHandle& app,
                                const boost::urls::url_view& dashboard) {
    auto scope = shell::program_navigation_scope();
    if (!scope)
        return propagate(scope);
    // Both scripts are filled in before the builder chain, which moves the scope out; filling them
    // in later would read a moved-from scope.
    const std::string dialog_guard = scope->fill_in(embedded_text(embedded::dialog_guard));
    const std::string init_script = scope->fill_in(embedded_text(embedded::init_script));
    auto window =
        shell::WindowBuilder(std::string(kMainWindowLabel), std::string(dashboard.buffer()))
            .page_script(dialog_guard)
            .page_script(init_script)
            // A failure to hand it over is dropped: the navigation is refused either way.
            .on_leaving([](std::string_view address) { (void)open_externally(address); })
            .navigation_scope(std::move(*scope))
            .title(std::string(config::kProductName))
            .inner_size(kMainWindowSize)
            .min_inner_size(kMainWindowMinSize)
            .build(app);
    if (!window)
        return propagate(window);
    return {};
}

}  // namespace vq::app
