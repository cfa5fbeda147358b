#pragma once

// Reads an absolute address the way browsers write it. Engines report addresses as the URL
// Standard serialises them, which leaves characters such as `| [ ] { } ^` unescaped in paths,
// queries and fragments; a strict RFC 3986 parser refuses those. This reader percent-encodes
// every such character (the address means the same), so each place that reads an address
// agrees with the engine on what it names.

#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "core/error.hpp"

namespace vq::config {

// The address with its scheme, host and path as the engine means them, or an error when it is
// not an absolute address at all. Leading and trailing spaces and controls are dropped and tabs
// and newlines removed; for the web's special schemes a backslash before the query is a slash.
Result<boost::urls::url> read_url(std::string_view text);

}  // namespace vq::config
