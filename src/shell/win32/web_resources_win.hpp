#pragma once

// The program's own schemes (its local pages) served to the web view through the engine's
// resource requests: a filter per scheme, and each request answered by the scheme's handler
// with a response the engine builds from the handler's bytes, status and headers. Only those
// handlers answer their schemes, so a page there was served by the program.
//
// Windows only; main thread only.

#include <windows.h>

#include <webview2_uuids.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"

namespace vq::shell::win32 {

// The engine's filter for every request of a scheme.
std::wstring resource_filter(std::string_view scheme);

// The handler of the address's scheme (letter case aside), or none.
const backend::SchemeHandler* handler_for(const std::vector<backend::SchemeHandler>& schemes,
                                          std::string_view url);

// A response as the engine takes it apart: status, reason, the headers as one text
// ("Name: value" lines joined by CR LF) and the body. No page there: 404 and an empty body.
struct ResourceResponse {
    int status = 404;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};
ResourceResponse resource_response(const std::optional<backend::SchemeResponse>& answer);

// Answers a resource request of one of the schemes; requests of other schemes are left to the
// engine.
HRESULT answer_resource_request(ICoreWebView2Environment* environment,
                                ICoreWebView2WebResourceRequestedEventArgs* args,
                                const std::vector<backend::SchemeHandler>& schemes);

}  // namespace vq::shell::win32
