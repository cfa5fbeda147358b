#pragma once

// The temporary folder of the user's environment. On Linux the web engine's helper processes
// are given a folder of the program's own through the same variable (TMPDIR), so the files the
// engine keeps for pages stay inside the program's bounds; the program's own temporary files,
// and the programs it starts, keep the user's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct UserTemporaryFolder {
    // The system's temporary folder, absolute; empty when the system names none.
    std::filesystem::path folder;
    // TMPDIR; nothing when it is not set.
    std::optional<std::string> variable;
};

// What the environment says now, or what it said when keep_user_temporary_folder() was called.
UserTemporaryFolder user_temporary_folder();

// Keeps the user's folder as it is now, before the environment's is changed for the engine.
// Called once on the main thread, right before that change; threads are running by then (the
// toolkit's, the engine's and the program's own), and the program's code asks for the folder
// only through user_temporary_folder(), after the change. Later calls keep the first answer.
void keep_user_temporary_folder();

// `environment` (NAME=value entries up to a null pointer) with the user's TMPDIR in it, for a
// program this one starts.
std::vector<std::string> environment_for_programs_started(const char* const* environment);

}  // namespace vq
