#include "app/second_launch.hpp"

#include "app/main_window.hpp"

namespace vq::app {

void on_second_launch(shell::AppHandle app, std::vector<std::string>, std::string) {
    auto window = app.window(kMainWindowLabel);
    if (!window)
        return;
    // Leave the minimised state first, so showing and focusing act on a restored window.
    window->unminimize();
    window->show();
    window->set_focus();
}

}  // namespace vq::app
