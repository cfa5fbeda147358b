#include "shell/app_state.hpp"

namespace vq::shell {

std::vector<Extension> builtin_extensions() { return {}; }

}  // namespace vq::shell
