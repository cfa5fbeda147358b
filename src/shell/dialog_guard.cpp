/*
 * Lets a dialog through only when the window's top document is an https page whose host name
 * equals the service host.
 */
#include "shell/dialog_guard.hpp"

#include "config/url_reading.hpp"
#include "core/ascii.hpp"

namespace vq::shell {

bool dialog_shown(PageDialog dialog, std::string_view top_document_url,
                  std::string_view service_host) {
    if (dialog == PageDialog::BeforeUnload)
        return false;
    const auto page = config::read_url(top_document_url);
    if (!page || ascii_lower(page->scheme()) != "https" || !page->has_authority() ||
        page->host_type() != boost::urls::host_type::name) {
        return false;
    }
    // An empty service host matches no page; letter case is ignored on both sides.
    return !service_host.empty() &&
           ascii_lower(page->encoded_host_name()) == ascii_lower(service_host);
}

}  // namespace vq::shell
