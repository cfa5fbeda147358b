/*
 * Turns a shell result code into an io error with readable text. Codes 2, 3, 5, 8 and 11 are also
 * Windows error numbers, so their text comes from system_error_message.
 */
#include "updater/installer_launcher.hpp"

namespace vq::updater {

UpdateError launch_error(std::intptr_t result) {
    const auto io = [](std::string message) {
        return UpdateError{ErrorKind::io, std::move(message)};
    };
    switch (result) {
        case 0:
            return io("the system is out of memory or resources");
        case 2:
        case 3:
        case 5:
        case 8:
        case 11:
            return io(system_error_message(static_cast<int>(result)));
        case 26:
            return io("a sharing violation occurred");
        case 27:
        case 31:
            return io("no application is associated with the installer");
        case 28:
        case 29:
        case 30:
            return io("the DDE transaction failed");
        case 32:
            return io("the specified DLL was not found");
        // Negative codes land here too: the Linux launcher negates an errno it has no shell code
        // for.
        default:
            return io("ShellExecuteW failed with code " + std::to_string(result));
    }
}

}  // namespace vq::updater
