#include "window_state/window_state.hpp"

#include <span>

#include "core/embedded.hpp"

namespace vq::embedded {
extern const std::span<const unsigned char> bridge_window_state_js;
}  // namespace vq::embedded

namespace vq::window_state {

shell::Extension extension() {
    shell::Extension ext;
    ext.name = "window-state";
    ext.bridge_member = {"windowState", embedded_text(embedded::bridge_window_state_js)};
    return ext;
}

}  // namespace vq::window_state
