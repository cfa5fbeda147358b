/*
 * Gets a save's target ready: follows the link, checks that what is there may be replaced, makes
 * the folder and clears leftovers, in that order, so that a refusal comes before anything on disk
 * changes.
 */
#include "window_state/state_file_save.hpp"

#include <system_error>

namespace vq::window_state {

namespace {

// Temporary files that an interrupted earlier save left behind.
void remove_stale_temporaries(const std::filesystem::path& file) {
    std::filesystem::path prefix = file.filename();
    prefix += kTemporarySuffix;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        // For `a.json` this matches `a.json.tmp-` with any ending, so temporaries of other files
        // in the folder stay.
        if (entry.path().filename().native().starts_with(prefix.native()))
            std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

Result<std::filesystem::path> prepare_save(const std::filesystem::path& link_or_file) {
    std::filesystem::path file = save_target(link_or_file);
    if (auto ok = replaceable(file); !ok)
        return propagate(ok);
    const std::filesystem::path folder = file.parent_path();
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        return fail("cannot create " + shown_path(folder) + ": " + created.message());
    remove_stale_temporaries(file);
    return file;
}

}  // namespace vq::window_state
