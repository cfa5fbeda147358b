#pragma once

#include <string>

#include "updater/proxy_choice.hpp"

namespace vq::updater {

// What the desktop's own proxy setting gives for a request to `url`, as the platform's proxy
// resolver answers (the web view asks the same one); empty when it has no answer.
SystemProxies system_proxies_for(const std::string& url);

// GNOME's setting keeps a user name and password only with its HTTP proxy and answers for an
// https address with its HTTPS proxy alone. Where an entry of `proxies` is the very proxy (scheme,
// host and port) that an entry of `for_plain_http` names with credentials, it gets them: the
// user gave them for that proxy.
SystemProxies with_credentials_from(SystemProxies proxies, const SystemProxies& for_plain_http);

// The proxy variables of this process.
ProxyVariables process_proxy_variables();

}  // namespace vq::updater
