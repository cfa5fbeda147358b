#include <gdk/gdk.h>
#include <glib.h>

#include <string>

#include "app/program_identity.hpp"
#include "config/constants.hpp"

namespace vq::app {

void set_program_identity() {
    const std::string identifier(config::kIdentifier);
    const std::string product(config::kProductName);
    g_set_prgname(identifier.c_str());
    g_set_application_name(product.c_str());
    // Both halves of the X window class: the toolkit would otherwise capitalise the class.
    gdk_set_program_class(identifier.c_str());
}

}  // namespace vq::app
