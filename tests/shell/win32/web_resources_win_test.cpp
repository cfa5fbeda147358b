// The program's own pages as the engine's resource requests receive them: the handler of the
// request's scheme answers, the engine makes the response from its bytes, status and headers.

#include <gtest/gtest.h>

#include <objbase.h>

#include "core/com_object_win.hpp"
#include "core/wide_text.hpp"
#include "engine_fakes_win.hpp"
#include "shell/win32/web_resources_win.hpp"

namespace vq::shell::win32 {
namespace {

// A single handler that knows one scheme. An address containing "missing" gets no response at all,
// any other address gets the same page.
std::vector<backend::SchemeHandler> local_pages() {
    backend::SchemeHandler local;
    local.scheme = "vq-local";
    local.serve = [](std::string_view url) -> std::optional<backend::SchemeResponse> {
        if (url.find("missing") != std::string_view::npos)
            return std::nullopt;
        // The body has 12 bytes: 3 for the opening tag, 1 zero byte, 4 for "page" and 4 for the
        // closing tag. The length is given because a string built from the bare literal would end
        // after 3 bytes. The second header carries a line break inside its value.
        return backend::SchemeResponse{
            .status = 200,
            .content_type = "text/html",
            .headers = {{"Access-Control-Allow-Origin", "vq-local://vq.localhost"},
                        {"X-Injected", "a\r\nSet-Cookie: b"}},
            .body = std::string("<p>\0page</p>", 12)};
    };
    return {local};
}

// What the engine was given for the response, read back as the engine would.
class Environment final : public ComObject<ICoreWebView2Environment> {
  public:
    ~Environment() override = default;

    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }
    // Records the arguments and hands back a null response with S_OK. That is enough because
    // ResourceRequested notes only that put_Response was called and ignores the pointer.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR header_text,
        ICoreWebView2WebResourceResponse** response) override {
        status = status_code;
        reason = reason_phrase;
        headers = header_text;
        char chunk[256];
        ULONG read = 0;
        // Reads up to 256 bytes at a time. A stream may report its end with S_FALSE, which still
        // counts as success, so the count of 0 is what ends the loop. The bytes are added to body,
        // so a second response on the same object would follow the first one's.
        while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0)
            body.append(chunk, read);
        *response = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
  public:
    explicit Request(std::string uri) : uri_(widen(uri)) {}
    ~Request() override = default;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return fakes::give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    // Every request is a GET; the constructor varies only the address.
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return fakes::give(std::wstring(L"GET"), method);
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }

  private:
    std::wstring uri_;
};

class ResourceRequested final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    // The request lives on the heap and this object holds the reference that comes with it until
    // its destructor gives it back.
    explicit ResourceRequested(std::string uri) : request_(new Request(std::move(uri))) {}
    ~ResourceRequested() override { request_->Release(); }

    bool answered = false;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        // The caller releases what it receives, so it needs a reference of its own.
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) override {
        // Calling this at all is the sign of an answer; if it is never called, the request is left
        // to the engine.
        answered = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override {
        return E_NOTIMPL;
    }

  private:
    Request* request_;
};

// The address spells its scheme in capitals while the handler is registered in small letters, so
// the match must ignore case. The body has to come through past its zero byte, and the header
// lines are joined by CRLF with none after the last.
TEST(WebResources, TheSchemesHandlerAnswersWithItsBytesStatusAndHeaders) {
    const auto schemes = local_pages();
    Environment engine;
    ResourceRequested args("VQ-LOCAL://vq.localhost/index.html");
    ASSERT_EQ(answer_resource_request(&engine, &args, schemes), S_OK);
    EXPECT_TRUE(args.answered);
    EXPECT_EQ(engine.status, 200);
    EXPECT_EQ(engine.reason, L"OK");
    EXPECT_EQ(engine.body, std::string("<p>\0page</p>", 12));
    // A header whose value would end its line is dropped, not split into two.
    EXPECT_EQ(engine.headers,
              L"Content-Type: text/html\r\nAccess-Control-Allow-Origin: vq-local://vq.localhost");
}

// A handler without a page still answers, with 404 and no body, while a scheme nobody handles is
// left alone. The fresh Environment matters, because its body only ever grows.
TEST(WebResources, NoPageIsAnsweredAsNotFoundAndOtherSchemesAreTheEngines) {
    const auto schemes = local_pages();
    Environment engine;
    ResourceRequested missing("vq-local://vq.localhost/missing");
    answer_resource_request(&engine, &missing, schemes);
    EXPECT_TRUE(missing.answered);
    EXPECT_EQ(engine.status, 404);
    EXPECT_TRUE(engine.body.empty());

    // The first address has the same host and path as the program's page, so only its scheme sets
    // it apart; the second has no scheme at all.
    for (const char* other : {"https://vq.localhost/index.html", "not an address"}) {
        ResourceRequested args(other);
        answer_resource_request(&engine, &args, schemes);
        EXPECT_FALSE(args.answered) << other;
    }
    // The star is WebView2's wildcard, so the filter covers every host and path under the scheme.
    EXPECT_EQ(resource_filter("vq-local"), L"vq-local://*");
}

}  // namespace
}  // namespace vq::shell::win32
