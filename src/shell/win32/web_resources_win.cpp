/*
 * Answers the engine's requests for the program's own schemes. answer_resource_request() reads the
 * address, handler_for() picks the handler by scheme, and resource_response() turns what it serves
 * into a status, a reason, header text and a body, from which the engine builds its response. A
 * request without a handler gets no response set and stays with the engine, while a handler that
 * serves nothing gives a 404.
 */
#include "shell/win32/web_resources_win.hpp"

#include <shlwapi.h>

#include <boost/url/parse.hpp>

#include "core/ascii.hpp"
#include "core/wide_text.hpp"
#include "shell/win32/com_ref_win.hpp"
#include "shell/win32/engine_text_win.hpp"

namespace vq::shell::win32 {

namespace {

std::wstring reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        case 500:
            return L"Internal Server Error";
        default:
            // Other statuses get a general phrase: 206 gives OK, 403 gives Error.
            return status >= 200 && status < 300 ? L"OK" : L"Error";
    }
}

// A header that would end its line early would add headers of its own.
bool fits_one_line(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

void add_header(std::string& headers, std::string_view name, std::string_view value) {
    // An unfit header is left out whole and the rest still go. A colon in the name would move the
    // point where the value begins.
    if (name.empty() || !fits_one_line(name) || !fits_one_line(value) ||
        name.find(':') != std::string_view::npos) {
        return;
    }
    // The break goes before each header but the first, so the text has none at its end: two
    // headers give "A: 1", CR LF, "B: 2".
    if (!headers.empty())
        headers += "\r\n";
    headers.append(name).append(": ").append(value);
}

}  // namespace

std::wstring resource_filter(std::string_view scheme) {
    return widen(std::string(scheme) + "://*");
}

const backend::SchemeHandler* handler_for(const std::vector<backend::SchemeHandler>& schemes,
                                          std::string_view url) {
    // An address that is malformed or has no scheme fails to parse and so has no handler.
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return nullptr;
    const std::string scheme = ascii_lower(parsed->scheme());
    for (const backend::SchemeHandler& handler : schemes) {
        // The first match wins when two handlers name the same scheme. The pointer returned is
        // into the caller's vector and lasts only while that vector is unchanged.
        if (ascii_lower(handler.scheme) == scheme)
            return &handler;
    }
    return nullptr;
}

ResourceResponse resource_response(const std::optional<backend::SchemeResponse>& answer) {
    ResourceResponse response;
    if (!answer) {
        // The status is still its default of 404 here, so the reason becomes Not Found.
        response.reason = reason_phrase(response.status);
        return response;
    }
    response.status = answer->status;
    response.reason = reason_phrase(answer->status);
    std::string headers;
    if (!answer->content_type.empty())
        add_header(headers, "Content-Type", answer->content_type);
    for (const auto& [name, value] : answer->headers)
        add_header(headers, name, value);
    response.headers = widen(headers);
    response.body = answer->body;
    return response;
}

HRESULT answer_resource_request(ICoreWebView2Environment* environment,
                                ICoreWebView2WebResourceRequestedEventArgs* args,
                                const std::vector<backend::SchemeHandler>& schemes) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    // S_OK without a response set lets the engine handle the request itself.
    if (FAILED(args->get_Request(request.put())) || !request)
        return S_OK;
    const std::string url = read_engine_text([&](LPWSTR* out) { return request->get_Uri(out); });
    const backend::SchemeHandler* handler = handler_for(schemes, url);
    if (!handler)
        return S_OK;
    // A handler with no serve function counts as one that found no page.
    const ResourceResponse parts =
        resource_response(handler->serve ? handler->serve(url) : std::nullopt);
    // The stream holds its own copy of the bytes.
    ComRef<IStream> content = ComRef<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(parts.body.data()), static_cast<UINT>(parts.body.size())));
    if (!content)
        return E_OUTOFMEMORY;
    ComRef<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment->CreateWebResourceResponse(
        content.get(), parts.status, parts.reason.c_str(), parts.headers.c_str(), response.put());
    // From here on a failure is returned to the engine, since the request was for one of the
    // program's schemes.
    if (FAILED(made))
        return made;
    return args->put_Response(response.get());
}

}  // namespace vq::shell::win32
