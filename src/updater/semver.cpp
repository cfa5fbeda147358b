/*
 * Parses semantic versions into numbers and identifier lists, prints them back and defines a total
 * order over them. parse_semver() first cuts off the build metadata and the pre-release, then
 * reads the three numbers, then validates the identifiers. Comparison goes through the numbers,
 * the pre-release and finally the build metadata, so versions differing in build alone are not
 * equivalent in this order. The comparison of identifiers relies on the parser having refused
 * empty ones.
 */
#include "updater/semver.hpp"

#include <algorithm>

namespace vq::updater {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    // True for an empty text as well, so callers that care rule that out first.
    return std::all_of(text.begin(), text.end(), is_digit);
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    if (text.empty()) {
        return fail("empty " + std::string(what) + " version number");
    }
    if (!all_digits(text)) {
        return fail("invalid character in " + std::string(what) + " version number");
    }
    if (text.size() > 1 && text.front() == '0') {
        return fail("invalid leading zero in " + std::string(what) + " version number");
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161 the digit 5 still passes and gives exactly UINT64_MAX, while 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
        }
        value = value * 10 + digit;
    }
    return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool is_pre_release) {
    const std::string what = is_pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches an empty list, as in "1.2.3-", and doubled or trailing dots: after "a." the next
        // part starts at the end of the text and is empty.
        if (part.empty()) {
            return fail("empty identifier segment in " + what);
        }
        if (!std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return fail("unexpected character in " + what + " identifier `" + std::string(part) +
                        "`");
        }
        // The rule is for pre-releases only: "01" is refused there but accepted in build metadata,
        // and "0a" passes in both because it is not a number.
        if (is_pre_release && part.size() > 1 && part.front() == '0' && all_digits(part)) {
            return fail("invalid leading zero in pre-release identifier `" + std::string(part) +
                        "`");
        }
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) {
            return identifiers;
        }
        start = dot + 1;
    }
}

// Numeric identifiers compare as numbers (by digit count first, after leading zeros) and rank
// below alphanumeric ones, which compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        const auto significant = [](std::string_view s) {
            const std::size_t first = s.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view{} : s.substr(first);
        };
        const std::string_view sa = significant(a);
        const std::string_view sb = significant(b);
        // Without leading zeros the longer number is the larger, so "9" ranks below "10" although
        // '9' sorts after '1'. Comparing text also avoids overflow, as identifiers have no length
        // limit.
        if (auto by_length = sa.size() <=> sb.size(); by_length != 0) {
            return by_length;
        }
        if (auto by_digits = sa.compare(sb) <=> 0; by_digits != 0) {
            return by_digits;
        }
        // Equal numbers are told apart by their leading zeros: "01" ranks above "1". Otherwise two
        // different build identifiers would compare as equal.
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifier(a[i], b[i]); order != 0) {
            return order;
        }
    }
    // When the shared identifiers are equal, the longer list ranks higher: "alpha" comes before
    // "alpha.1".
    return a.size() <=> b.size();
}

std::string join_identifiers(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const std::string& identifier : identifiers) {
        if (!text.empty()) {
            text += '.';
        }
        text += identifier;
    }
    return text;
}

}  // namespace

std::string SemVer::to_string() const {
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        text += "-" + join_identifiers(pre_release);
    }
    if (!build.empty()) {
        text += "+" + join_identifiers(build);
    }
    return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) {
        return order;
    }
    if (auto order = a.minor <=> b.minor; order != 0) {
        return order;
    }
    if (auto order = a.patch <=> b.patch; order != 0) {
        return order;
    }
    // A version without a pre-release ranks above one that has it, so 1.0.0 is greater than
    // 1.0.0-rc.1. This has to come before the list comparison, which would put the empty list
    // lower.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) {
        return order;
    }
    return compare_identifiers(a.build, b.build);
}

Result<SemVer> parse_semver(std::string_view text) {
    if (text.empty()) {
        return fail("empty string, expected a semver version");
    }
    std::string_view core = text;
    std::string_view pre_release;
    std::string_view build;
    bool has_pre_release = false;
    bool has_build = false;
    // The '+' is looked for first because build metadata may contain '-': in "1.2.3+a-b" the dash
    // belongs to the build. The first '-' before the '+' starts the pre-release, so "1.2.3-rc-1"
    // has the single identifier "rc-1".
    if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        pre_release = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre_release = true;
    }

    SemVer version;
    // Both arrays share the loop index, so a number and the name used in its error must stay at
    // the same position.
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major", "minor", "patch"};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.', start);
        // The error names the number that is absent: "1.2" fails in the second round, where
        // names[2] is "patch". This is tested before the part at hand is validated.
        if (i < 2 && dot == std::string_view::npos) {
            return fail("unexpected end of input while parsing " + std::string(names[i + 1]) +
                        " version number");
        }
        if (i == 2 && dot != std::string_view::npos) {
            return fail("unexpected character '.' after patch version number");
        }
        const std::string_view part =
            core.substr(start, i < 2 ? dot - start : std::string_view::npos);
        auto number = parse_number(part, names[i]);
        if (!number) {
            return propagate(number);
        }
        *numbers[i] = *number;
        // After the patch number `dot` is npos and this wraps to 0, but the loop ends there and
        // the value is not used.
        start = dot + 1;
    }
    // The flags, rather than the views being non-empty, decide this, so a bare '-' or '+' with
    // nothing after it reaches parse_identifiers() and is refused.
    if (has_pre_release) {
        auto identifiers = parse_identifiers(pre_release, true);
        if (!identifiers) {
            return propagate(identifiers);
        }
        version.pre_release = std::move(*identifiers);
    }
    if (has_build) {
        auto identifiers = parse_identifiers(build, false);
        if (!identifiers) {
            return propagate(identifiers);
        }
        version.build = std::move(*identifiers);
    }
    return version;
}

std::string_view strip_version_prefix(std::string_view text) {
    // Removes repeated prefixes too, so "vv1.0.0" becomes "1.0.0"; a capital 'V' stays. The result
    // is a view into the caller's text.
    while (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace vq::updater
