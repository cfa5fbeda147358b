// Any archive: extraction refuses or writes only inside its folder, never crashes. Each run
// extracts into a fresh folder inside a sandbox folder, and checks nothing appeared beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <system_error>

#include <unistd.h>

#include "updater/zip_extraction.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path sandbox = [] {
        const fs::path base =
            fs::temp_directory_path() / ("zip-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(base);
        return base;
    }();
    const fs::path folder = sandbox / "into";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directory(folder);
    (void)vq::updater::extract_zip(std::span<const std::uint8_t>(data, size), folder);
    // Whatever the archive said, only "into" exists in the sandbox.
    for (const auto& entry : fs::directory_iterator(sandbox)) {
        if (entry.path() != folder)
            std::abort();
    }
    fs::remove_all(folder, ignored);
    return 0;
}
