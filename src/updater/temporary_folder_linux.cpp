/*
 * Creates the folder with owner-only mode in one mkdir call, which fails on an existing name.
 */
#include <sys/stat.h>

#include <cerrno>

#include "updater/temporary_folder.hpp"

namespace vq::updater {

int create_private_folder(const std::filesystem::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
}

}  // namespace vq::updater
