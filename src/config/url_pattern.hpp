#pragma once

// The part of the URL Pattern standard the grants need: patterns written as one URL string,
// each component either literal text or text with "*" wildcards. Anything richer (named
// groups, regular expressions, modifiers) is refused when the pattern is compiled, so a pattern
// can never silently mean less than it says.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::config {

class UrlPattern {
  public:
    // Compiles a pattern such as "https://host/*". Absent or empty query and fragment become
    // "*", an absent, empty or "/" path becomes "*", absent user information matches any; an
    // absent port matches only the scheme's default port.
    static Result<UrlPattern> compile(std::string_view text);

    // True when the URL (absolute, as the engine reports it) matches every component.
    bool matches(std::string_view url) const;

    const std::string& text() const { return text_; }

    struct Components {
        std::string protocol;
        std::string username;
        std::string password;
        std::string hostname;
        std::string port;
        std::string pathname;
        std::string search;
        std::string hash;
    };
    const Components& components() const { return components_; }

  private:
    std::string text_;
    Components components_;
};

// Matches text against one component pattern: "*" stands for any run of characters, every
// other character for itself.
bool wildcard_matches(std::string_view pattern, std::string_view text);

}  // namespace vq::config
