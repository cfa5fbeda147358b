#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

void install_bridge(WebKitUserContentManager*, const std::shared_ptr<WindowState>&) {}

}  // namespace vq::shell::gtk
