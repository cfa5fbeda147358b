#include "app/context.hpp"

#include <span>

#include "config/constants.hpp"
#include "config/grants.hpp"
#include "config/local_pages.hpp"
#include "core/fatal.hpp"
#include "updater/bundle_type.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> icon_16, icon_24, icon_32, icon_48, icon_64;
}  // namespace vq::embedded

namespace vq::app {

shell::Context build_context() {
    shell::Context context;
    context.settings = std::make_shared<const config::AppSettings>(config::build_app_settings());
    context.bundle_type = std::string(updater::bundle_type_name(updater::current_bundle_type()));
    context.backend_settings.extra_ca_file = std::string(config::kExtraCaFile);

    // The grants are fixed at build time; a statement that does not resolve is a defect of the
    // build, found by the first start.
    auto grants = config::build_command_grants();
    if (!grants)
        fatal("the command grants do not resolve: ", grants.error().message);
    context.command_allowed =
        [grants = std::make_shared<const config::CommandGrants>(std::move(*grants))](
            std::string_view command, const shell::Caller& caller) {
            const config::LocalOrigin local{config::kLocalPageScheme, config::kLocalAssetHost};
            const config::CallingPage page{caller.window_label, caller.webview_label, caller.url};
            return config::covering_grants(*grants, command, page, local).has_value();
        };
    context.serve_local = [](std::string_view url) {
        const std::string origin =
            std::string(config::kLocalPageScheme) + "://" + std::string(config::kLocalAssetHost);
        config::LocalPageResponse page = config::serve_local_page(url, origin);
        return shell::LocalResponse{page.status, std::move(page.content_type),
                                    std::move(page.headers), std::move(page.body)};
    };
    // The sizes a window manager draws a window's icon at. The desktop's larger pictures of the
    // program (launchers, task switchers) come from the installed icon theme, so a larger
    // picture here would only stay decoded in memory for as long as the program runs.
    context.default_window_icon = {
        {16, embedded::icon_16}, {24, embedded::icon_24}, {32, embedded::icon_32},
        {48, embedded::icon_48}, {64, embedded::icon_64},
    };
    return context;
}

}  // namespace vq::app
