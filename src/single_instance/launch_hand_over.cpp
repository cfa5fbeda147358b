#include <filesystem>

#include "single_instance/guard.hpp"

namespace vq::single_instance {

HandOverResult hand_over_launch(const std::filesystem::path& folder, std::string_view identifier,
                                const std::vector<std::string>& args) {
    std::error_code error;
    const auto working_folder = std::filesystem::current_path(error);
    return hand_over(folder, identifier, kLaunchDataTag,
                     encode_launch_payload(error ? std::string() : working_folder.string(), args));
}

}  // namespace vq::single_instance
