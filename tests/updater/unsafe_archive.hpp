#pragma once

// The check every platform's table of hostile archives makes: extraction refuses the archive
// with the archive error's exact text and writes nothing beside the extraction folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.hpp"
#include "updater/zip_extraction.hpp"

namespace vq::updater::testing {

struct UnsafeArchive {
    const char* name;
    std::function<std::vector<std::uint8_t>()> build;
    std::string message;
};

// Extracts into a fresh folder inside another, which afterwards holds that folder only.
inline void expect_refused_without_writing_outside(const UnsafeArchive& archive) {
    TempDir outer;
    const std::filesystem::path folder = outer / "extract";
    std::filesystem::create_directory(folder);
    const auto extracted = extract_zip(archive.build(), folder);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, ErrorKind::archive);
    EXPECT_EQ(extracted.error().message, archive.message);
    EXPECT_EQ(folder_entries(outer.path()), std::vector<std::string>{"extract"});
}

}  // namespace vq::updater::testing
