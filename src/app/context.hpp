#pragma once

#include "shell/app.hpp"

namespace vq::app {

// Builds the compiled-in context (settings, grants, local pages, icon) on its own thread
// with an 8 MiB stack, as the start-up has always done; ends the process fatally when that
// thread cannot be made. Each platform provides it in its own file.
shell::Context build_context_on_large_stack();

shell::Context build_context();

}  // namespace vq::app
