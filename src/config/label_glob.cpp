/*
 * Matches labels against glob patterns by code point rather than by byte, so "?" takes one whole
 * character. Pattern and text are both decoded to vectors first, and the matcher then walks them
 * by index. A pattern has to pass the validity check before it is matched, because the matcher
 * relies on each set being closed.
 */
#include "config/label_glob.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace vq::config {

namespace {

// Decodes UTF-8 loosely: a byte that starts no valid sequence stands for itself, so every
// input has a decoding and labels compare exactly.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t value = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
        // A sequence cut off by the end of the text fails here, which also keeps the loop below
        // from reading past the end.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0x110000 + lead);  // outside Unicode: cannot equal a real character
            ++i;
            continue;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

// Refers to the decoded pattern without copying it, so the vector must outlive the matcher.
struct Matcher {
    const std::vector<char32_t>& pattern;

    // The end of the "[...]" set that starts at `open`, or nothing when it is not closed.
    std::optional<std::size_t> set_end(std::size_t open) const {
        std::size_t i = open + 1;
        if (i < pattern.size() && pattern[i] == U'!')
            ++i;
        if (i < pattern.size() && pattern[i] == U']')
            ++i;  // a leading "]" is a member
        while (i < pattern.size() && pattern[i] != U']')
            ++i;
        if (i >= pattern.size())
            return std::nullopt;
        return i;
    }

    bool in_set(std::size_t open, std::size_t close, char32_t c) const {
        std::size_t i = open + 1;
        bool negated = false;
        if (pattern[i] == U'!') {
            negated = true;
            ++i;
        }
        bool found = false;
        for (; i < close; ++i) {
            // A "-" forms a range only with a member on both sides: "[a-z]" is a range, while
            // "[a-]" holds the two characters "a" and "-".
            if (i + 2 < close && pattern[i + 1] == U'-') {
                if (pattern[i] <= c && c <= pattern[i + 2])
                    found = true;
                i += 2;
            } else if (pattern[i] == c) {
                found = true;
            }
        }
        return found != negated;
    }

    bool match(std::size_t p, const std::vector<char32_t>& text, std::size_t t) const {
        // `star` is the pattern position after the latest "*", and `resume` is where the text
        // after its run begins. Going back to the latest "*" alone is enough, so no recursion is
        // needed.
        std::size_t star = SIZE_MAX, resume = 0;
        while (t < text.size()) {
            if (p < pattern.size() && pattern[p] == U'*') {
                star = ++p;
                resume = t;
                continue;
            }
            if (p < pattern.size()) {
                if (pattern[p] == U'?') {
                    ++p;
                    ++t;
                    continue;
                }
                if (pattern[p] == U'[') {
                    // Dereferenced unchecked: `glob_matches` has already rejected patterns with an
                    // unclosed set.
                    const std::size_t close = *set_end(p);
                    if (in_set(p, close, text[t])) {
                        p = close + 1;
                        ++t;
                        continue;
                    }
                } else if (pattern[p] == text[t]) {
                    ++p;
                    ++t;
                    continue;
                }
            }
            // Reached on a mismatch or when the pattern runs out before the text. The last "*"
            // then takes one more character: "*ab" on "aab" fails at the second "a", restarts at
            // text index 1 and matches.
            if (star == SIZE_MAX)
                return false;
            p = star;
            t = ++resume;
        }
        // A trailing "*" may stand for nothing, so "main*" matches "main".
        while (p < pattern.size() && pattern[p] == U'*')
            ++p;
        return p == pattern.size();
    }
};

}  // namespace

bool is_valid_glob(std::string_view pattern) {
    const auto points = code_points(pattern);
    const Matcher matcher{points};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i] != U'[')
            continue;
        const auto end = matcher.set_end(i);
        if (!end)
            return false;
        // Skips the whole set, so that a "[" inside it is not taken for a new one: "[[]" is valid.
        i = *end;
    }
    return true;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    if (!is_valid_glob(pattern))
        return false;
    const auto points = code_points(pattern);
    return Matcher{points}.match(0, code_points(text), 0);
}

}  // namespace vq::config
