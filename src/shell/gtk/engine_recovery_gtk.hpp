#pragma once

// The window's answers to an engine that let it down; see engine_recovery_gtk.cpp.

#include <boost/url/url_view.hpp>

#include "shell/gtk/native.hpp"
#include "shell/load_failure.hpp"

namespace vq::shell::gtk {

// A top-level load of a page the window keeps failed: shows what the rules choose for it (the
// page that was there, the local fallback page, or the engine's page). The load-failed answer.
gboolean show_failed_own_page(NativeWindow& window, const boost::urls::url_view& target,
                              LoadFailure failure);

// Loads the page again when its web process ends, up to a crash loop, and lets F5 and Ctrl+R
// reload the window's page.
void attach_engine_recovery(NativeWindow& window);

}  // namespace vq::shell::gtk
