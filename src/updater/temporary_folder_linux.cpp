#include <sys/stat.h>

#include <cerrno>

#include <sodium.h>

#include "updater/temporary_folder.hpp"

namespace vq::updater {

int create_private_folder(const std::filesystem::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
}

std::string random_name_suffix() {
    if (sodium_init() < 0) {
        return {};
    }
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kNameCharacters[randombytes_uniform(kNameCharacters.size())];
    }
    return suffix;
}

}  // namespace vq::updater
