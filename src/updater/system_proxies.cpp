#include "updater/system_proxies.hpp"

#include <cstdlib>

namespace vq::updater {

ProxyVariables process_proxy_variables() {
    return proxy_variables_from([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    });
}

}  // namespace vq::updater
