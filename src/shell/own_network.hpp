#pragma once

// Addresses on the user's own machine or network: loopback, private and link-local addresses
// and the localhost names. A partner frame must never reach them (a router's admin page, a
// local debugging port, the cloud metadata service), whatever the engine would allow.

#include <string_view>

namespace vq::shell {

// Whether the address's host is one of them: localhost and its subdomains, 0/8, 10/8, 127/8,
// 169.254/16, 172.16/12, 192.168/16, ::, ::1, fc00::/7, fe80::/10 and IPv4 addresses mapped
// into IPv6. An address that does not parse, or has no host, is not.
bool on_own_network(std::string_view address);

// Whether a frame's load of `target` reaches the user's own machine or network from a page that
// is not itself a web page served from there (a local development server keeps its own frames;
// the program's own local page, whose host is a localhost name, does not).
bool frame_reaches_own_network(std::string_view target, std::string_view shown_page);

}  // namespace vq::shell
