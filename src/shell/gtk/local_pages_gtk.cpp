// The program's own URL schemes (the compiled-in local pages), served to the web view. Only
// these handlers answer their schemes, so a page there was served by the program. The schemes
// are secure (no mixed-content warnings for the page's own requests) and take part in CORS, so
// responses carry their Access-Control-Allow-Origin.

#include <libsoup/soup.h>

#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& handler = *static_cast<backend::SchemeHandler*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto answer = handler.serve(uri ? uri : "");
    if (!answer) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local page at %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_schemes(WebKitWebContext* context,
                      const std::vector<backend::SchemeHandler>& schemes) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const backend::SchemeHandler& scheme : schemes) {
        webkit_web_context_register_uri_scheme(
            context, scheme.scheme.c_str(), on_request, new backend::SchemeHandler(scheme),
            [](gpointer data) { delete static_cast<backend::SchemeHandler*>(data); });
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                    scheme.scheme.c_str());
    }
}

}  // namespace vq::shell::gtk
