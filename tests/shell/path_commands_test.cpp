/*
 * Calls the path commands by name from their group's table and compares the JSON they reply with.
 * Every case goes through one helper, which builds the command group and application state once
 * and turns the reply callback into a return value. Two tables cover text-only answers and
 * refusals; the last test sets the environment first, then asks for user folders.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/app_state.hpp"
#include "shell/builtin_commands.hpp"

namespace vq::shell {
namespace {

// Runs one command of the path group directly.
nlohmann::json run(const std::string& name, nlohmann::json args, bool* ok = nullptr) {
    // Both statics are built on the first call and shared by later ones, so a change a command
    // made to the state would reach the cases after it.
    static const Extension group = path_commands();
    static auto state = [] {
        auto s = std::make_shared<AppState>();
        auto settings = config::build_app_settings();
        s->context.settings = std::make_shared<const config::AppSettings>(settings);
        return s;
    }();
    nlohmann::json result;
    // A command that never replies leaves false and a null value, so the refusal cases compare the
    // message as well as the flag.
    bool succeeded = false;
    // The lambda writes to locals by reference and the result is returned right after the call, so
    // this suits only commands that reply before their handler returns.
    group.commands.at(name)(AppHandle(state), CommandCall{name, std::move(args), {}},
                            Reply([&](bool good, nlohmann::json value) {
                                succeeded = good;
                                result = std::move(value);
                            }));
    if (ok)
        *ok = succeeded;
    return result;
}

TEST(PathCommands, TextOperations) {
    // A later absolute part replaces what came before it: a with /abs gives /abs. An empty list or
    // path gives a dot, not an empty string.
    const std::tuple<const char*, nlohmann::json, nlohmann::json> cases[] = {
        {"join", {{"paths", {"a", "b/", "./c"}}}, "a/b/c"},
        {"join", {{"paths", {"/x", "../y"}}}, "/y"},
        {"join", {{"paths", {"a", "/abs"}}}, "/abs"},
        {"join", {{"paths", nlohmann::json::array()}}, "."},
        {"normalize", {{"path", "a//b/../c/."}}, "a/c"},
        {"normalize", {{"path", ""}}, "."},
        {"normalize", {{"path", "/"}}, "/"},
        {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        {"dirname", {{"path", "/a/b/"}}, "/a"},
        {"extname", {{"path", "/a/report.tar.gz"}}, "gz"},
        {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
        {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c"},
        {"basename", {{"path", "/a/b/"}}, "b"},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a"}}, false},
    };
    for (const auto& [name, args, expected] : cases) {
        bool ok = false;
        EXPECT_EQ(run(name, args, &ok), expected) << name << " " << args;
        EXPECT_TRUE(ok) << name << " " << args;
    }
}

TEST(PathCommands, RefusesWhatHasNoAnswer) {
    // A refusal carries its message as a plain string. The leading dot of .hidden starts no
    // extension, and a bare file name has no parent.
    const std::tuple<const char*, nlohmann::json, const char*> cases[] = {
        {"dirname", {{"path", "/"}}, "Couldn't get the parent directory"},
        {"dirname", {{"path", "file"}}, "Couldn't get the parent directory"},
        {"extname", {{"path", "/a/noext"}}, "Couldn't get the extension of the file"},
        {"extname", {{"path", "/a/.hidden"}}, "Couldn't get the extension of the file"},
        {"basename", {{"path", "/"}}, "Couldn't get the basename"},
    };
    for (const auto& [name, args, message] : cases) {
        bool ok = true;
        EXPECT_EQ(run(name, args, &ok), message) << name << " " << args;
        EXPECT_FALSE(ok);
    }
}

TEST(PathCommands, ResolvesTheUsersFolders) {
    // GLib reads these once per process, so this test sets them for all of them.
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_DATA_HOME", "/home/tester/.data", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/tester/.cfg", 1);
    bool ok = false;
    EXPECT_EQ(run("resolve_directory", {{"directory", 21}}, &ok), "/home/tester");
    EXPECT_TRUE(ok);
    EXPECT_EQ(run("resolve_directory", {{"directory", 14}}),
              "/home/tester/.data/com.morvane.vqtrading");
    // The extra path is normalised below the folder: x/../y.json loses x and leaves y.json.
    EXPECT_EQ(run("resolve_directory", {{"directory", 13}, {"path", "x/../y.json"}}),
              "/home/tester/.cfg/com.morvane.vqtrading/y.json");
}

}  // namespace
}  // namespace vq::shell
