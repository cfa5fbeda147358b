#include "window_state/window_state.hpp"

namespace vq::window_state {

shell::Extension extension() {
    shell::Extension ext;
    ext.name = "window-state";
    return ext;
}

}  // namespace vq::window_state
