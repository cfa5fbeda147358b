// The `path` group: plain path text operations and the user's well-known folders.

#include <filesystem>
#include <vector>

#include "shell/app_state.hpp"
#include "shell/base_directories.hpp"
#include "shell/builtin_commands.hpp"

namespace vq::shell {

namespace {

namespace fs = std::filesystem;

// Reads a required argument that must be an array of strings. The first item of another type fails
// the whole call, so callers never see a partial list; an empty array is accepted and gives an
// empty vector.
Result<std::vector<std::string>> path_list(const CommandCall& call, std::string_view key) {
    const auto found = call.args.find(key);
    if (found == call.args.end())
        return fail(missing_key_message(call.command, key));
    const auto invalid = [&](std::string_view why) {
        return fail(invalid_args_message(call.command, key, why));
    };
    if (!found->is_array()) {
        return invalid("invalid type: " + describe_json_value(*found) + ", expected a sequence");
    }
    std::vector<std::string> paths;
    for (const auto& item : *found) {
        if (!item.is_string()) {
            return invalid("invalid type: " + describe_json_value(item) + ", expected a string");
        }
        paths.push_back(item.get<std::string>());
    }
    return paths;
}

// Lexically normal text without a trailing separator ("a/b/", "a/./b" and "a/b" are alike).
std::string normal_text(const fs::path& path) {
    // Works on the text alone, without looking at the disk: "a/link/../b" becomes "a/b" even when
    // link is a symbolic link. An empty path normalizes to an empty path, which is given back as
    // ".".
    fs::path normal = path.lexically_normal();
    if (normal.empty())
        return ".";
    std::string text = normal.string();
    // Normalizing keeps a trailing separator ("a/b/" stays "a/b/"), so it is cut here. The size
    // test keeps the root "/" from becoming an empty string.
    if (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

using PathFunction = std::function<Result<nlohmann::json>(const CommandCall&, const AppHandle&)>;

// Adapts a function that returns a Result to the reply-based handler the command table holds. The
// function runs to its end before the handler returns, and each call is answered once: rejected
// with the error or resolved with the value.
CommandHandler command(PathFunction function) {
    return [function = std::move(function)](AppHandle app, CommandCall call, Reply reply) {
        auto result = function(call, app);
        if (!result)
            return reply.reject(result.error());
        reply.resolve(std::move(*result));
    };
}

Result<nlohmann::json> resolve_directory(const CommandCall& call, const AppHandle& app) {
    auto directory = required_arg<std::int64_t>(call, "directory");
    if (!directory)
        return propagate(directory);
    // Checked while the number is still a 64-bit integer, before the cast to BaseDirectory below,
    // so only 1 to kLastBaseDirectory reaches base_directory.
    if (*directory < 1 || *directory > kLastBaseDirectory) {
        return fail(invalid_args_message(call.command, "directory",
                                         "invalid value: integer `" + std::to_string(*directory) +
                                             "`, expected a base directory"));
    }
    auto sub_path = optional_arg<std::string>(call, "path");
    if (!sub_path)
        return propagate(sub_path);
    auto base = base_directory(static_cast<BaseDirectory>(*directory), app.settings().identifier);
    if (!base)
        return fail("unknown path");
    fs::path path(*base);
    // A missing and an empty "path" both give the base directory itself; appending an empty path
    // would only add a separator.
    if (*sub_path && !(*sub_path)->empty())
        path /= **sub_path;
    return normal_text(path);
}

}  // namespace

Extension path_commands() {
    Extension ext;
    ext.name = "path";
    ext.commands.emplace("resolve_directory", command(resolve_directory));
    ext.commands.emplace(
        "resolve", command([](const CommandCall& call, const AppHandle&) -> Result<nlohmann::json> {
            auto paths = path_list(call, "paths");
            if (!paths)
                return propagate(paths);
            std::error_code error;
            // Relative parts are resolved against the process's working directory. Appending an
            // absolute part replaces what came before it, so "a", "/b", "c" gives "/b/c".
            fs::path path = fs::current_path(error);
            if (error)
                return fail(error.message());
            for (const std::string& part : *paths)
                path /= part;
            return normal_text(path);
        }));
    ext.commands.emplace("normalize", command([](const CommandCall& call,
                                                 const AppHandle&) -> Result<nlohmann::json> {
                             auto path = required_arg<std::string>(call, "path");
                             if (!path)
                                 return propagate(path);
                             return normal_text(*path);
                         }));
    ext.commands.emplace(
        "join", command([](const CommandCall& call, const AppHandle&) -> Result<nlohmann::json> {
            auto paths = path_list(call, "paths");
            if (!paths)
                return propagate(paths);
            // Starts from an empty path instead of the working directory, so relative parts give a
            // relative result: "a", "../b" becomes "b", and an empty list becomes ".".
            fs::path path;
            for (const std::string& part : *paths)
                path /= part;
            return normal_text(path);
        }));
    ext.commands.emplace(
        "dirname", command([](const CommandCall& call, const AppHandle&) -> Result<nlohmann::json> {
            auto path = required_arg<std::string>(call, "path");
            if (!path)
                return propagate(path);
            // Normalized first because parent_path() of "a/b/" would be "a/b"; this way it is "a".
            // A single relative name such as "a" has an empty parent and fails. The root is tested
            // by name because its parent_path() is "/" again, not empty.
            const fs::path parent = fs::path(normal_text(*path)).parent_path();
            if (parent.empty() || normal_text(*path) == "/") {
                return fail("Couldn't get the parent directory");
            }
            return parent.string();
        }));
    ext.commands.emplace(
        "extname", command([](const CommandCall& call, const AppHandle&) -> Result<nlohmann::json> {
            auto path = required_arg<std::string>(call, "path");
            if (!path)
                return propagate(path);
            // Takes the last extension of the text as given: "a.tar.gz" yields "gz". A name like
            // ".profile" has no extension, and "file." yields just ".", so anything under two
            // characters is an error; the leading dot is dropped from the answer.
            const std::string extension = fs::path(*path).filename().extension().string();
            if (extension.size() < 2) {
                return fail("Couldn't get the extension of the file");
            }
            return extension.substr(1);
        }));
    ext.commands.emplace(
        "basename",
        command([](const CommandCall& call, const AppHandle&) -> Result<nlohmann::json> {
            auto path = required_arg<std::string>(call, "path");
            if (!path)
                return propagate(path);
            auto ext = optional_arg<std::string>(call, "ext");
            if (!ext)
                return propagate(ext);
            std::string name = fs::path(normal_text(*path)).filename().string();
            if (name.empty() || name == "." || name == "..") {
                return fail("Couldn't get the basename");
            }
            // The suffix is compared as plain text, dot included: "b.txt" with ".txt" gives "b",
            // with "txt" it gives "b.". A name equal to the suffix is kept whole, so the result is
            // never empty.
            if (*ext && !(*ext)->empty() && name.ends_with(**ext) && name != **ext) {
                name.resize(name.size() - (*ext)->size());
            }
            return name;
        }));
    ext.commands.emplace("is_absolute", command([](const CommandCall& call,
                                                   const AppHandle&) -> Result<nlohmann::json> {
                             auto path = required_arg<std::string>(call, "path");
                             if (!path)
                                 return propagate(path);
                             return fs::path(*path).is_absolute();
                         }));
    return ext;
}

}  // namespace vq::shell
