#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "app/update_helper.hpp"
#include "core/executable_path.hpp"
#include "core/process.hpp"
#include "core/user_temporary_folder.hpp"
#include "updater/bundle_type.hpp"
#include "updater/helper_requests.hpp"
#include "updater/update_error.hpp"

extern char** environ;

namespace vq::app {

namespace {

using updater::HelperRequest;

Result<pid_t> start_helper(const std::filesystem::path& helper, int channel,
                           const std::vector<std::string>& args) {
    // The helper's arguments: the package-kind marker of this executable (the packaging step
    // rewrites it here, not in the helper), then the program's own arguments.
    const std::string marker(updater::current_bundle_marker());
    std::vector<char*> argv{const_cast<char*>(helper.c_str()), const_cast<char*>(marker.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Its end of the channel at the agreed descriptor and nothing else of this process. A
    // descriptor duplicated onto itself would keep its close-on-exec flag, so move it first.
    int source = channel;
    if (source == updater::kHelperChannelDescriptor)
        source = ::fcntl(channel, F_DUPFD_CLOEXEC, updater::kHelperChannelDescriptor + 1);
    if (source < 0)
        return fail(
            updater::io_error("could not hand the update helper its channel", errno).message);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, source, updater::kHelperChannelDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, updater::kHelperChannelDescriptor + 1);
    // The calling thread may block signals the event loop handles; the helper (and the
    // installer it starts) must not inherit that.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    // The user's temporary folder, as for every program this one starts: the installer is
    // placed there and must outlive the engine's folder.
    const std::vector<std::string> environment = environment_for_programs_started(environ);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t child = 0;
    const int result =
        posix_spawn(&child, helper.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (source != channel)
        ::close(source);
    if (result != 0)
        return fail(updater::io_error("could not start " + helper.string(), result).message);
    return child;
}

// Reads the helper's requests one line at a time.
class RequestReader {
  public:
    explicit RequestReader(int fd) : fd_(fd) {}

    // The next request; nothing once the helper has closed its end, or for what is no request
    // (which ends the conversation: `refused` tells).
    std::optional<HelperRequest> next() {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                auto request = updater::decode_request(std::string_view(pending_).substr(0, end));
                pending_.erase(0, end + 1);
                refused_ = !request;
                return request;
            }
            if (pending_.size() > updater::kMaxRequestLine) {
                refused_ = true;
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool refused() const { return refused_; }

  private:
    int fd_;
    std::string pending_;
    bool refused_ = false;
};

// Carries out the helper's requests until it ends. True when the last thing it asked for was
// the clean-up before exit, so that the window is hidden now.
bool carry_out_requests(int channel, const UpdateHelperHost& host) {
    bool hidden = false;
    RequestReader reader(channel);
    while (const auto request = reader.next()) {
        switch (request->kind) {
            case HelperRequest::Kind::notify:
                host.show_notification(request->title, request->body);
                break;
            case HelperRequest::Kind::clean_up:
                host.cleanup_before_exit();
                hidden = true;
                break;
            case HelperRequest::Kind::show_window:
                host.show_main_window();
                hidden = false;
                break;
        }
        const char done = updater::kRequestDone;
        if (::send(channel, &done, 1, MSG_NOSIGNAL) != 1)
            break;
    }
    // The helper and the program come from one build; this is a fault of either, and the
    // helper is stopped (it ends once the program stops listening).
    if (reader.refused())
        updater::report_update_failure("the update helper sent something that is no request");
    return hidden;
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    return status;
}

}  // namespace

void run_update_helper(const UpdateHelperHost& host) {
    auto executable = current_executable_path();
    if (!executable) {
        updater::report_update_failure(executable.error().message);
        return;
    }
    const std::filesystem::path helper = executable->parent_path() / updater::kUpdateHelperFile;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        updater::report_update_failure(
            updater::io_error("could not open a channel to the update helper", errno).message);
        return;
    }
    const auto child = start_helper(helper, ends[1], host.args);
    ::close(ends[1]);
    if (!child) {
        ::close(ends[0]);
        updater::report_update_failure(child.error().message);
        return;
    }
    const bool hidden = carry_out_requests(ends[0], host);
    // Closed before the wait: a helper still running learns that the program stopped
    // listening and ends.
    ::close(ends[0]);
    const int status = wait_for(*child);
    if (hidden && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // The installer has started and replaces this program; nothing else may run.
        exit_at_once(0);
    }
    if (hidden)
        host.show_main_window();
    if (WIFSIGNALED(status)) {
        updater::report_update_failure("the update helper ended by signal " +
                                       std::to_string(WTERMSIG(status)));
    }
}

}  // namespace vq::app
