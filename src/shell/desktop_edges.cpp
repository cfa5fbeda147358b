/*
 * Judges what may pass between the web view and the desktop from plain strings: data kinds,
 * addresses, markup, feature identifiers and variable names. Nothing here keeps state or touches
 * the toolkit, so the functions can be called in any order. The two drag checks share one rule for
 * what a web address is, because the markup check passes each address it finds to the list filter
 * and sees whether it survives.
 */
#include "shell/desktop_edges.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "config/url_reading.hpp"
#include "core/ascii.hpp"

namespace vq::shell {

namespace {

// The kinds that carry addresses or files, as GTK, browsers and file managers offer them.
constexpr std::array<std::string_view, 6> kAddressKinds{"text/uri-list",
                                                        "_netscape_url",
                                                        "text/x-moz-url",
                                                        "application/x-moz-file",
                                                        "x-special/gnome-copied-files",
                                                        "application/x-kde4-urilist"};

constexpr std::array<std::pair<std::string_view, bool>, 5> kFeatureSettings{{
    {"ServiceWorkers", false},
    {"SpeechSynthesisAPI", false},
    {"MediaSession", false},
    {"InputTypeColor", false},
    {"CacheAPI", false},
}};

// The engine's remote inspector and its inspector over HTTP each listen on the address named.
constexpr std::array<std::string_view, 2> kEngineDoors{"WEBKIT_INSPECTOR_SERVER",
                                                       "WEBKIT_INSPECTOR_HTTP_SERVER"};

}  // namespace

// One matching kind refuses the whole offer, and an empty offer passes. Kinds are compared in
// lower case, so "TEXT/URI-LIST" matches too. The suffix test adds list kinds the table does not
// name; "application/x-kde4-urilist" lacks that suffix and needs its entry.
bool drop_refused(const std::vector<std::string>& offered) {
    return std::ranges::any_of(offered, [](const std::string& kind) {
        const std::string lower = ascii_lower(kind);
        return std::ranges::find(kAddressKinds, lower) != kAddressKinds.end() ||
               lower.ends_with("uri-list");
    });
}

std::vector<std::string> addresses_dragged_out(const std::vector<std::string>& addresses) {
    std::vector<std::string> kept;
    for (const std::string& address : addresses) {
        const auto url = config::read_url(address);
        if (!url || !url->has_authority() || url->encoded_host().empty())
            continue;
        const auto scheme = url->scheme_id();
        // The parsed form only decides; what is kept is the address as it was given, in its
        // original order.
        if (scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https)
            kept.push_back(address);
    }
    return kept;
}

bool markup_names_other_addresses(std::string_view markup) {
    const std::string lower = ascii_lower(markup);
    for (std::string_view attribute : {"href", "src"}) {
        for (std::size_t at = lower.find(attribute); at != std::string::npos;
             at = lower.find(attribute, at + 1)) {
            std::size_t value = at + attribute.size();
            while (value < lower.size() && lower[value] == ' ')
                ++value;
            if (value >= lower.size() || lower[value] != '=')
                continue;
            ++value;
            while (value < lower.size() && lower[value] == ' ')
                ++value;
            const char quote = value < lower.size() ? lower[value] : '\0';
            const bool quoted = quote == '"' || quote == '\'';
            if (quoted)
                ++value;
            // A quoted value runs to the same quote, an unquoted one to a space or '>', and either
            // stops at the end of the text.
            std::size_t end = value;
            while (end < lower.size() &&
                   (quoted ? lower[end] != quote : lower[end] != ' ' && lower[end] != '>'))
                ++end;
            // Cut from the original markup, so the address keeps its case; the offsets fit because
            // lowering ASCII letters changes no lengths.
            const std::string address(markup.substr(value, end - value));
            if (addresses_dragged_out({address}).empty())
                return true;
        }
    }
    return false;
}

std::optional<bool> engine_feature_setting(std::string_view identifier) {
    for (const auto& [feature, enabled] : kFeatureSettings) {
        if (feature == identifier)
            return enabled;
    }
    return std::nullopt;
}

bool opens_the_engine(std::string_view variable) {
    return std::ranges::find(kEngineDoors, variable) != kEngineDoors.end();
}

}  // namespace vq::shell
