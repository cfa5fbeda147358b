#include "app/startup.hpp"

#include <utility>

#include <boost/url/parse.hpp>

#include "app/context.hpp"
#include "app/main_window.hpp"
#include "app/opener.hpp"
#include "app/program_identity.hpp"
#include "app/program_options.hpp"
#include "app/second_launch.hpp"
#include "app/startup_update.hpp"
#include "config/constants.hpp"
#include "core/fatal.hpp"
#include "core/process.hpp"
#include "notification/notification.hpp"
#include "shell/base_directories.hpp"
#include "shell/private_files.hpp"
#include "single_instance/single_instance.hpp"
#include "window_state/window_state.hpp"

namespace vq::app {

namespace {

// The program's folders hold the service session and the pages' data: only the user may read
// them, whatever an older version or a copied profile left behind. The configuration folder
// holds only the window's layout, whose file may be the user's own (linked from elsewhere): the
// folder is closed, the file keeps its mode.
void make_folders_private(const std::string& identifier) {
    using enum shell::PrivateReach;
    const std::pair<shell::BaseDirectory, shell::PrivateReach> folders[] = {
        {shell::BaseDirectory::AppLocalData, EverythingInside},
        {shell::BaseDirectory::AppCache, EverythingInside},
        {shell::BaseDirectory::AppConfig, FolderOnly}};
    for (const auto& [kind, reach] : folders) {
        if (auto folder = shell::base_directory(kind, identifier))
            shell::make_private(*folder, reach);
    }
}

Result<void> setup(const shell::AppHandle& app) {
    auto dashboard = boost::urls::parse_uri(config::kDashboardUrl);
    if (!dashboard)
        fatal("url");
    set_window_class();
    set_accessible_name();
    make_folders_private(std::string(config::kIdentifier));
    if (auto ok = create_main_window(app, *dashboard); !ok)
        return ok;
    return start_updater(app);
}

}  // namespace

void run_program(int argc, char** argv) {
    answer_informational_options(std::vector<std::string>(argv, argv + argc));
    name_this_thread("main");
    // An exception that escapes into the event loop ends the program the fatal way, not with
    // an abort.
    take_fatal_path_on_terminate();

    shell::Context context = build_context_on_large_stack();
    std::vector<std::string> args(argv, argv + argc);
    // A second launch hands over and ends here, before the window system is even opened; the
    // first copy's guard goes to the `single-instance` extension.
    auto guard = single_instance::claim_or_hand_over(context.settings->identifier, args);

    shell::Builder builder;
    builder.extension(single_instance::extension(std::move(guard), on_second_launch))
        .extension(window_state::extension())
        .extension(notification::extension())
        .extension(opener_extension())
        .setup(setup);
    auto app = builder.build(std::move(context), std::move(args));
    if (!app)
        fatal_at_start(app.error().message);
    app->run();
}

}  // namespace vq::app
