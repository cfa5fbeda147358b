#pragma once

#include "shell/app.hpp"

namespace vq::app {

// The `opener` extension: its `open_url` command and the page's link-click script.
shell::Extension opener_extension();

}  // namespace vq::app
