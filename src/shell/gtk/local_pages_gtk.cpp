// The compiled-in local pages, served to the web view through a URI scheme of the program's own
// ("vq-local://" + the local asset host). Only this handler answers that scheme, so a page there
// was served by the program. The scheme is secure (no mixed-content warnings for the page's own
// requests) and takes part in CORS, so responses carry their Access-Control-Allow-Origin.

#include <libsoup/soup.h>

#include <boost/url/parse.hpp>

#include "config/constants.hpp"
#include "config/local_pages.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

struct LocalPagesHost {
    std::weak_ptr<AppState> app;
};

bool names_local_host(const char* uri) {
    if (uri == nullptr)
        return false;
    auto parsed = boost::urls::parse_uri(uri);
    if (!parsed || !parsed->has_authority() || parsed->has_port())
        return false;
    std::string host(parsed->encoded_host());
    for (char& c : host)
        c = static_cast<char>(g_ascii_tolower(c));
    return host == config::kLocalAssetHost;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto app = static_cast<LocalPagesHost*>(data)->app.lock();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!app || !app->context.serve_local || !names_local_host(uri)) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local page at %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    LocalResponse answer = app->context.serve_local(uri);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_local_pages(WebKitWebContext* context, const std::shared_ptr<AppState>& app) {
    const std::string scheme(config::kLocalPageScheme);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_request, new LocalPagesHost{app},
        [](gpointer data) { delete static_cast<LocalPagesHost*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vq::shell::gtk
