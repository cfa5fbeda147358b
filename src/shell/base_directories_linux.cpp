/*
 * Maps each BaseDirectory kind to a path on Linux, drawing on GLib's user-directory queries, two
 * environment variables and the running executable's location. One switch picks the source, and
 * small helpers copy the result or append a child folder. A folder that cannot be determined
 * travels through the helpers as nullopt, so callers never get a child name without its parent.
 * Nothing here creates a folder.
 */
#include <glib.h>

#include <filesystem>

#include "core/executable_path.hpp"
#include "shell/base_directories.hpp"

namespace vq::shell {

namespace {

// GLib returns null for a kind the user has not configured, and keeps ownership of the string
// otherwise, so it is copied and never freed.
std::optional<std::string> special(GUserDirectory kind) {
    const char* dir = g_get_user_special_dir(kind);
    if (dir == nullptr)
        return std::nullopt;
    return std::string(dir);
}

// The child must be relative: joining an absolute path would discard the parent.
std::optional<std::string> inside(std::optional<std::string> parent, std::string_view child) {
    if (!parent)
        return std::nullopt;
    return (std::filesystem::path(*parent) / std::string(child)).string();
}

std::optional<std::string> executable_folder() {
    const auto self = current_executable_path();
    if (!self)
        return std::nullopt;
    return self->parent_path().string();
}

}  // namespace

std::optional<std::string> base_directory(BaseDirectory kind, std::string_view identifier) {
    const std::string id(identifier);
    switch (kind) {
        case BaseDirectory::Audio:
            return special(G_USER_DIRECTORY_MUSIC);
        case BaseDirectory::Cache:
            return std::string(g_get_user_cache_dir());
        case BaseDirectory::Config:
            return std::string(g_get_user_config_dir());
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return std::string(g_get_user_data_dir());
        case BaseDirectory::Document:
            return special(G_USER_DIRECTORY_DOCUMENTS);
        case BaseDirectory::Download:
            return special(G_USER_DIRECTORY_DOWNLOAD);
        case BaseDirectory::Picture:
            return special(G_USER_DIRECTORY_PICTURES);
        case BaseDirectory::Public:
            return special(G_USER_DIRECTORY_PUBLIC_SHARE);
        case BaseDirectory::Video:
            return special(G_USER_DIRECTORY_VIDEOS);
        case BaseDirectory::Resource:
            return executable_folder();
        case BaseDirectory::Temp:
            return std::string(g_get_tmp_dir());
        case BaseDirectory::AppConfig:
            return inside(std::string(g_get_user_config_dir()), id);
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData:
            return inside(std::string(g_get_user_data_dir()), id);
        case BaseDirectory::AppCache:
            return inside(std::string(g_get_user_cache_dir()), id);
        // With /home/u/.local/share and org.example.app this gives
        // /home/u/.local/share/org.example.app/logs; the inner call's nullopt would pass through
        // the outer one.
        case BaseDirectory::AppLog:
            return inside(inside(std::string(g_get_user_data_dir()), id), "logs");
        case BaseDirectory::Desktop:
            return special(G_USER_DIRECTORY_DESKTOP);
        case BaseDirectory::Executable: {
            // An unset or relative XDG_BIN_HOME falls back to .local/bin in the home folder.
            const char* bin = g_getenv("XDG_BIN_HOME");
            if (bin != nullptr && g_path_is_absolute(bin))
                return std::string(bin);
            return inside(std::string(g_get_home_dir()), ".local/bin");
        }
        case BaseDirectory::Font:
            return inside(std::string(g_get_user_data_dir()), "fonts");
        case BaseDirectory::Home:
            return std::string(g_get_home_dir());
        case BaseDirectory::Runtime: {
            // Read directly because g_get_user_runtime_dir would substitute the cache folder when
            // the variable is unset; here that case yields nullopt.
            const char* runtime = g_getenv("XDG_RUNTIME_DIR");
            if (runtime == nullptr || !g_path_is_absolute(runtime))
                return std::nullopt;
            return std::string(runtime);
        }
        case BaseDirectory::Template:
            return special(G_USER_DIRECTORY_TEMPLATES);
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return std::nullopt;
}

}  // namespace vq::shell
