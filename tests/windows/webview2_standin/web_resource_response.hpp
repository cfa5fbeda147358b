#pragma once

// A response the host makes with CreateWebResourceResponse for a request it serves itself; the
// stand-in reads back what the host put in it and reports it as the engine would show it.

#include <set>
#include <string>

#include "driver_link.hpp"
#include "object.hpp"

namespace standin {

class WebResourceResponse final : public Object<ICoreWebView2WebResourceResponse> {
  public:
    WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
        : headers(std::move(headers)),
          content_(content),
          status_(status),
          reason_(std::move(reason)) {
        if (content)
            content->AddRef();
        made().insert(this);
    }
    ~WebResourceResponse() override { made().erase(this); }

    // The stand-in's own response behind `response`, or none when the host made its own.
    static WebResourceResponse* of(ICoreWebView2WebResourceResponse* response) {
        return made().count(response) ? static_cast<WebResourceResponse*>(response) : nullptr;
    }

    std::wstring headers;

    HRESULT STDMETHODCALLTYPE get_Content(IStream** value) override {
        if (!value)
            return E_POINTER;
        if (content_)
            content_->AddRef();
        *value = content_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override {
        if (value)
            value->AddRef();
        content_ = Held<IStream>(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override {
        if (!value)
            return E_POINTER;
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
        status_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* value) override {
        return copy_to_com_text(reason_, value);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override {
        reason_ = value ? value : L"";
        return S_OK;
    }

  private:
    static std::set<ICoreWebView2WebResourceResponse*>& made() {
        static std::set<ICoreWebView2WebResourceResponse*> all;
        return all;
    }

    Held<IStream> content_;
    int status_;
    std::wstring reason_;
};

}  // namespace standin
