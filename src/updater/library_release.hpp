#pragma once

// The update runs once per process. Afterwards the code of its network, signature and archive
// libraries, OpenSSL's above all, would stay resident for as long as the program runs although
// nothing calls it again; these let the system take those pages back.

#include <string>
#include <vector>

namespace vq::updater {

// One library loaded in the process, as the dynamic loader describes it.
struct LoadedLibrary {
    std::string soname;               // how other libraries name it; may be empty
    std::vector<std::string> needed;  // the sonames it was linked against
    bool is_program = false;          // the executable itself
    bool holds_update_entry = false;  // holds one of the update's own entry points
};

// Which of `loaded` only the update needs: the libraries holding its entry points, and those
// they brought in that nothing else loaded needs other than through them. The program's own
// links to the libraries holding entry points are the update's and do not count.
std::vector<bool> libraries_only_the_update_needs(const std::vector<LoadedLibrary>& loaded);

// Drops the resident pages the process never wrote (code and read-only data) of the libraries
// only the update needs. Nothing is lost: code that runs again is read back from its file.
void release_update_libraries() noexcept;

}  // namespace vq::updater
