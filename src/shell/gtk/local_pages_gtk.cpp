#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

void register_local_pages(WebKitWebContext*, const std::shared_ptr<AppState>&) {}

}  // namespace vq::shell::gtk
