#include "app/update_task.hpp"

namespace vq::app {

shell::Extension updater_extension() {
    shell::Extension ext;
    ext.name = "updater";
    return ext;
}

void run_startup_update(const shell::AppHandle&) {}

}  // namespace vq::app
