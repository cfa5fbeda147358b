#pragma once

// The window's navigation scope in the engine's own syntax. Pure text, no toolkit calls, so
// that the unit tests read it as the engine will.

#include <string>

#include "shell/navigation_scope.hpp"

namespace vq::shell::gtk {

// The engine's content rules (JSON). At top level only the scope's pages load: every other
// top-level document (another host, about:blank, data:, a blob: that is not the service's,
// view-source:, a local page of another host) is stopped before its request is made, so it
// never takes the page's place; frames are not touched. Hosts that are not plain DNS names are
// left out, so their pages are blocked too. Every http: address of the service host, frames
// and subresources included, is loaded over https:.
std::string top_frame_content_rules(const NavigationScope& scope);

}  // namespace vq::shell::gtk
