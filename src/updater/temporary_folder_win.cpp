#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <array>
#include <cerrno>

#include "updater/temporary_folder.hpp"

namespace vq::updater {

int create_private_folder(const std::filesystem::path& folder) {
    // The folder inherits the user's temporary folder's access list, which admits only the user
    // (and the system).
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
        return 0;
    }
    switch (::GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

std::string random_name_suffix() {
    // Bytes at or above the largest multiple of 62 are drawn again, so every character is
    // equally likely.
    constexpr unsigned kUnbiasedBelow = 256 / kNameCharacters.size() * kNameCharacters.size();
    std::string suffix;
    while (suffix.size() < 6) {
        std::array<unsigned char, 16> bytes{};
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), bytes.size(),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return {};
        }
        for (const unsigned char byte : bytes) {
            if (byte < kUnbiasedBelow && suffix.size() < 6) {
                suffix += kNameCharacters[byte % kNameCharacters.size()];
            }
        }
    }
    return suffix;
}

}  // namespace vq::updater
