#pragma once

// What frames of other sites may not ask for, in the engine's content-rule syntax. Pure text, so
// that the unit tests read it as the engine will.

#include <string>

namespace vq::shell::gtk {

// The engine's content rules (JSON) that stop these requests before they leave:
// - every request to a loopback, private or link-local address (localhost and its subdomains,
//   127/8, 10/8, 172.16/12, 192.168/16, 169.254/16, 0/8, ::, ::1, mapped IPv4, fc00::/7,
//   fe80::/10) that is third-party to the page shown: a partner frame probing the user's own
//   services. A page shown from such an address (a local development server) keeps its own;
// - audio and video of another site loaded in a frame: a partner's sound under the trading
//   window, and its title on the desktop's media controls. The service's own media plays.
std::string partner_request_rules();

}  // namespace vq::shell::gtk
