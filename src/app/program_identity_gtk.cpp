#include <gdk/gdk.h>
#include <glib.h>

#include <string>

#include "app/program_identity.hpp"
#include "config/constants.hpp"

namespace vq::app {

void set_program_identity() {
    // The application name is left to default to the program name: the toolkit titles its
    // hidden client-leader window with it, and only window `main` carries the product's name.
    const std::string identifier(config::kIdentifier);
    g_set_prgname(identifier.c_str());
    // Both halves of the X window class: the toolkit would otherwise capitalise the class.
    gdk_set_program_class(identifier.c_str());
}

}  // namespace vq::app
