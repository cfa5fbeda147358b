#pragma once

// What crosses the window's edges with the rest of the desktop besides navigations: what a drop
// hands the page, what a drag out of the window hands other programs, which of the engine's
// powers pages get at all, and which of the program's environment variables the engine never
// sees. Portable decisions; the backend applies them to the engine and the toolkit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::shell {

// True when a drop onto the web view is refused whole, given the kinds of data it offers (toolkit
// target names such as "text/uri-list" or "UTF8_STRING"): one that carries addresses or files.
// The engine loads a dropped address or file in the window (a `javascript:` one runs in the page
// shown, as that page); text and markup reach the page only as data, in its own fields or its
// drop handlers.
bool drop_refused(const std::vector<std::string>& offered);

// Of the addresses a drag out of the window carries as a list, those that may go: web
// addresses alone. A frame can make any drag carry local files (file:) or handler addresses
// (smb:, desktop entries) for another program to take as if the user had dragged them.
std::vector<std::string> addresses_dragged_out(const std::vector<std::string>& addresses);

// True when markup a drag out of the window carries links or embeds anything but a web address
// (an `href` or `src` of file:, smb:, javascript: and the like): the engine writes the dragged
// address into the markup it offers too.
bool markup_names_other_addresses(std::string_view markup);

// An engine feature the window sets, by the engine's identifier: on or off, or nothing to leave
// it as the engine has it. The engine grants these to every frame alike, and the service's pages
// need none of them: service workers and the Cache API (lasting storage and scripts for any
// frame), speech, media session metadata on the desktop, the colour picker's dialog.
std::optional<bool> engine_feature_setting(std::string_view identifier);

// True for an environment variable that opens the engine to other programs (its inspector's
// servers, remote debugging); release builds remove them before the engine starts.
bool opens_the_engine(std::string_view variable);

// Whether this build removes those variables: debug builds keep the inspector for developers.
constexpr bool kRemovesEngineDoors =
#ifdef NDEBUG
    true;
#else
    false;
#endif

}  // namespace vq::shell
