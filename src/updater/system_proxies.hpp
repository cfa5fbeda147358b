#pragma once

#include <string>

#include "updater/proxy_choice.hpp"

namespace vq::updater {

// What the desktop's own proxy setting gives for a request to `url`, as the platform's proxy
// resolver answers (the web view asks the same one); empty when it has no answer.
SystemProxies system_proxies_for(const std::string& url);

// The proxy variables of this process.
ProxyVariables process_proxy_variables();

}  // namespace vq::updater
