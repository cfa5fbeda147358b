// The start-up update in a process of its own: started by the application as
//     vq-rurivov-update <the application's package-kind marker> <the application's arguments>
// with its channel to the application at the agreed descriptor. It checks, announces,
// downloads, verifies and installs exactly as the application's update task does, and asks the
// application for the notification, the clean-up before exit and the window's return.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "config/settings.hpp"
#include "core/process.hpp"
#include "updater/bundle_type.hpp"
#include "updater/helper_requests.hpp"
#include "updater/update_error.hpp"
#include "updater/update_task.hpp"
#include "updater/updater_settings.hpp"

namespace {

using vq::updater::HelperRequest;

// The application's side of the channel, as this process sees it.
class ApplicationChannel {
  public:
    explicit ApplicationChannel(int fd) : state_(std::make_shared<State>()) {
        state_->fd = fd;
        // Detached, holding its own share of the state: it blocks in a read until the end.
        std::thread([state = state_] { listen(*state); }).detach();
    }

    // Sends the request and waits until the application has carried it out.
    void ask(const HelperRequest& request) {
        const std::string line = vq::updater::encode_request(request);
        std::unique_lock lock(state_->mutex);
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t wrote =
                ::send(state_->fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                application_gone();
            sent += static_cast<std::size_t>(wrote);
        }
        const std::uint64_t expected = ++state_->asked;
        state_->answered_changed.wait(lock, [&] { return state_->answered >= expected; });
    }

  private:
    struct State {
        int fd = -1;
        std::mutex mutex;
        std::condition_variable answered_changed;
        std::uint64_t asked = 0;
        std::uint64_t answered = 0;
    };

    // The update is the application's: once the application has ended (or stopped
    // listening), nothing more of it may happen, the installer's start least of all.
    [[noreturn]] static void application_gone() { vq::exit_at_once(0); }

    static void listen(State& state) {
        char buffer[64];
        for (;;) {
            const ssize_t got = ::read(state.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                application_gone();
            std::lock_guard lock(state.mutex);
            state.answered += static_cast<std::uint64_t>(
                std::count(buffer, buffer + got, vq::updater::kRequestDone));
            state.answered_changed.notify_all();
        }
    }

    std::shared_ptr<State> state_;
};

bool is_socket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !is_socket(vq::updater::kHelperChannelDescriptor)) {
        vq::updater::report_update_failure(
            "the update helper runs only when the program starts it");
        return 2;
    }
    const vq::config::AppSettings settings = vq::config::build_app_settings();
    auto updater_settings = vq::updater::read_updater_settings(settings);
    if (!updater_settings) {
        vq::updater::report_update_failure(updater_settings.error().message);
        return 1;
    }

    ApplicationChannel application(vq::updater::kHelperChannelDescriptor);
    vq::updater::UpdateHost host;
    host.package = settings.package;
    host.settings = std::move(*updater_settings);
    host.args.assign(argv + 2, argv + argc);
    host.bundle_type = vq::updater::bundle_type_from_marker(argv[1]);
    host.show_notification = [&application](std::string title, std::string body) {
        application.ask({HelperRequest::Kind::notify, std::move(title), std::move(body)});
    };
    host.cleanup_before_exit = [&application] {
        application.ask({HelperRequest::Kind::clean_up, {}, {}});
    };
    host.show_main_window = [&application] {
        application.ask({HelperRequest::Kind::show_window, {}, {}});
    };
    vq::updater::run_update_task(std::move(host));
    return 0;
}
