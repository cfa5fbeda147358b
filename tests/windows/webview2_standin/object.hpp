#pragma once

// What every object of the stand-in shares: the SDK's interface with each method answering
// E_NOTIMPL until the stand-in implements it (the stubs are made from WebView2.h at build time),
// the shared reference count, and QueryInterface answering also for the interfaces the
// implemented one extends, as the engine's objects do (ICoreWebView2_18 is also an
// ICoreWebView2_4 and an ICoreWebView2).

#include "core/com_object_win.hpp"
#include "webview2_stubs.hpp"

namespace standin {

template <class Interface>
class Object : public vq::ComObject<Stub<Interface>> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out && Stub<Interface>::answers_for(iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return vq::ComObject<Stub<Interface>>::QueryInterface(iid, out);
    }
};

// A reference the holder releases, to an object made with one.
template <class Type>
class Held {
  public:
    Held() = default;
    explicit Held(Type* taken) : held_(taken) {}
    Held(const Held& other) : held_(other.held_) {
        if (held_)
            held_->AddRef();
    }
    Held& operator=(Held other) {
        std::swap(held_, other.held_);
        return *this;
    }
    ~Held() {
        if (held_)
            held_->Release();
    }
    Type* get() const { return held_; }
    Type* operator->() const { return held_; }
    explicit operator bool() const { return held_ != nullptr; }

  private:
    Type* held_ = nullptr;
};

}  // namespace standin
