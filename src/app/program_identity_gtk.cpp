#include <gdk/gdk.h>
#include <glib.h>

#include <string>

#include "app/program_identity.hpp"
#include "config/constants.hpp"

namespace vq::app {

void set_program_name() {
    // The application name is left to default to the program name: the toolkit titles its
    // hidden client-leader window with it, and only window `main` carries the product's name.
    g_set_prgname(std::string(config::kIdentifier).c_str());
}

void set_window_class() {
    gdk_set_program_class(std::string(config::kIdentifier).c_str());
}

}  // namespace vq::app
