/*
 * Finds the libraries that serve only the update by walking the graph of library needs twice. The
 * first walk starts at the libraries holding update entry points and marks what they bring in. The
 * second starts at everything the first left unmarked and marks what that still reaches. A library
 * counts only if the first walk marked it and the second did not.
 */
#include "updater/library_release.hpp"

#include <cstddef>
#include <map>

namespace vq::updater {

namespace {

using Reached = std::vector<bool>;

// Marks in `reached` everything reachable from what it already marks through the libraries'
// needs, leaving out the program's links to the libraries holding update entry points when
// `past_update_entries` is false.
void reach(const std::vector<LoadedLibrary>& loaded,
           const std::multimap<std::string, std::size_t>& by_soname, bool past_update_entries,
           Reached& reached) {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (reached[i])
            pending.push_back(i);
    }
    while (!pending.empty()) {
        const LoadedLibrary& from = loaded[pending.back()];
        pending.pop_back();
        for (const std::string& soname : from.needed) {
            const auto [first, last] = by_soname.equal_range(soname);
            for (auto it = first; it != last; ++it) {
                const std::size_t to = it->second;
                // Skipping what is already marked also ends the walk when libraries need each
                // other in a circle.
                if (reached[to] ||
                    (!past_update_entries && from.is_program && loaded[to].holds_update_entry))
                    continue;
                reached[to] = true;
                pending.push_back(to);
            }
        }
    }
}

}  // namespace

std::vector<bool> libraries_only_the_update_needs(const std::vector<LoadedLibrary>& loaded) {
    std::multimap<std::string, std::size_t> by_soname;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (!loaded[i].soname.empty())
            by_soname.emplace(loaded[i].soname, i);
    }

    Reached update(loaded.size(), false);
    for (std::size_t i = 0; i < loaded.size(); ++i)
        update[i] = loaded[i].holds_update_entry && !loaded[i].is_program;
    reach(loaded, by_soname, true, update);

    Reached elsewhere(loaded.size(), false);
    for (std::size_t i = 0; i < loaded.size(); ++i)
        elsewhere[i] = !update[i];
    // Say the program needs A and Z, and A, which holds an entry point, needs S and Z. The first
    // walk marks A, S and Z; this one skips the link to A but reaches Z, leaving A and S.
    reach(loaded, by_soname, false, elsewhere);

    std::vector<bool> only_update(loaded.size(), false);
    for (std::size_t i = 0; i < loaded.size(); ++i)
        only_update[i] = update[i] && !elsewhere[i] && !loaded[i].is_program;
    return only_update;
}

}  // namespace vq::updater
