#pragma once

#include <string>
#include <string_view>

namespace vq {

// Lower-cases ASCII letters only; names on the wire (schemes, hosts, extensions) are compared
// this way, whatever the process's locale.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace vq
