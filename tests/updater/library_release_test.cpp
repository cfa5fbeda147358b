/*
 * Tests which loaded libraries can be released because nothing but the update uses them. A table
 * describes small processes by name and need, a helper turns them into the records the function
 * takes, and the result is compared as a set of names, so order does not matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "updater/library_release.hpp"

namespace vq::updater {
namespace {

// A process as the loader lists it: the program first, then its libraries. A name ending in
// "*" holds one of the update's entry points.
struct Library {
    std::string name;
    std::vector<std::string> needed;
};

// The first entry becomes the program, so a table row must begin with it. The answer has one flag
// per library at the same index.
std::set<std::string> released(const std::vector<Library>& process) {
    std::vector<LoadedLibrary> loaded;
    for (const Library& library : process) {
        LoadedLibrary entry;
        entry.holds_update_entry = library.name.ends_with('*');
        // The bool counts as 0 or 1, so "curl*" loses its last character and "gtk" loses none.
        entry.soname = library.name.substr(0, library.name.size() - entry.holds_update_entry);
        entry.is_program = loaded.empty();
        entry.needed = library.needed;
        loaded.push_back(std::move(entry));
    }
    const std::vector<bool> only_update = libraries_only_the_update_needs(loaded);
    std::set<std::string> names;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (only_update[i])
            names.insert(loaded[i].soname);
    }
    return names;
}

TEST(LibraryRelease, OnlyWhatNothingElseNeeds) {
    struct Case {
        const char* what;
        std::vector<Library> process;
        std::set<std::string> released;
    };
    // A library stays as soon as something outside the update needs it, directly or through
    // others: soup keeps gnutls and, through it, gmp, while rtmp goes. A module that nobody lists
    // as needed still counts as a user. If an entry library stays, as curl does for "tool", what
    // it needs stays too. In the cycle, a and b need only each other beyond curl, so merely
    // counting users would wrongly keep them.
    const Case cases[] = {
        {"the update's libraries and what only they bring in",
         {{"", {"curl", "sodium", "gtk"}},
          {"curl*", {"ssl", "crypto", "ssh2", "c"}},
          {"sodium*", {"c"}},
          {"ssl", {"crypto", "c"}},
          {"crypto", {"c"}},
          {"ssh2", {"crypto", "c"}},
          {"gtk", {"c"}},
          {"c", {}}},
         {"curl", "sodium", "ssl", "crypto", "ssh2"}},
        {"a library the program needs itself stays",
         {{"", {"curl", "z", "c"}}, {"curl*", {"z", "c"}}, {"z", {"c"}}, {"c", {}}},
         {"curl"}},
        {"a library another library needs stays, however deep",
         {{"", {"curl", "webkit"}},
          {"curl*", {"rtmp"}},
          {"rtmp", {"gnutls"}},
          {"gnutls", {"gmp"}},
          {"gmp", {}},
          {"webkit", {"soup"}},
          {"soup", {"gnutls"}}},
         {"curl", "rtmp"}},
        {"a plugin loaded later that needs the TLS library keeps it",
         {{"", {"curl"}}, {"curl*", {"crypto"}}, {"crypto", {}}, {"tls-module", {"crypto"}}},
         {"curl"}},
        {"an entry library that something besides the program needs stays",
         {{"", {"curl", "tool"}}, {"curl*", {"crypto"}}, {"crypto", {}}, {"tool", {"curl"}}},
         {}},
        {"needs that form a cycle end",
         {{"", {"curl"}}, {"curl*", {"a"}}, {"a", {"b"}}, {"b", {"a"}}},
         {"curl", "a", "b"}},
        {"nothing of the update loaded: nothing goes",
         {{"", {"gtk"}}, {"gtk", {"c"}}, {"c", {}}},
         {}},
        {"the program never goes, even holding an entry point", {{"*", {"c"}}, {"c", {}}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(released(c.process), c.released) << c.what;
}

}  // namespace
}  // namespace vq::updater
