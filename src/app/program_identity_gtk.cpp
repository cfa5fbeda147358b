#include <atk/atk.h>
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

namespace {

const char* product_name(AtkObject*) {
    static const std::string name(config::kProductName);
    return name.c_str();
}

}  // namespace

void set_accessible_name() {
    // The toolkit's application object answers its name from the program name, whatever name is
    // set on it; its class is the toolkit's own and only this program's process uses it.
    if (AtkObject* application = atk_get_root())
        ATK_OBJECT_GET_CLASS(application)->get_name = product_name;
}

void set_window_class() {
    gdk_set_program_class(std::string(config::kIdentifier).c_str());
}

}  // namespace vq::app
