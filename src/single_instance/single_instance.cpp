#include "single_instance/single_instance.hpp"

namespace vq::single_instance {

shell::Extension extension(SecondLaunchCallback on_second_launch) {
    shell::Extension ext;
    ext.name = "single-instance";
    ext.state = std::make_shared<SecondLaunchCallback>(std::move(on_second_launch));
    return ext;
}

}  // namespace vq::single_instance
