// Loads the window's extension into the engine's web processes (see page_channel_names.hpp). It
// is installed beside the application, where only whoever installed the program can write.

#include <filesystem>
#include <system_error>

#include "core/executable_path.hpp"
#include "shell/gtk/native.hpp"
#include "shell/gtk/page_channel_names.hpp"

namespace vq::shell::gtk {

Result<void> load_page_channel(WebKitWebContext* context, const std::string& bridge_world) {
    const auto self = current_executable_path();
    if (!self)
        return fail(self.error().message);
    const std::filesystem::path folder = self->parent_path() / page_channel::kExtensionFolder;
    std::error_code error;
    // Without it no page message reaches the window: the bridge would not answer and a link
    // leaving the window's scope would be followed before the navigation rules apply.
    if (!std::filesystem::is_regular_file(folder / page_channel::kExtensionFile, error)) {
        return fail("the web view's extension is missing: " +
                    (folder / page_channel::kExtensionFile).string());
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(page_channel::kWorldType, bridge_world.c_str()));
    return {};
}

}  // namespace vq::shell::gtk
