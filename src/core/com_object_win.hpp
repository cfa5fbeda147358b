#pragma once

// The reference count and QueryInterface of an object that the program hands to Windows: a
// handler, an options object, a stand-in class. Windows only.
//
//   class Handler final : public vq::ComObject<ICoreWebView2SomethingHandler> { ... };
//
// It answers QueryInterface for each interface listed, for IUnknown (as the first one) and, when
// the first derives from IInspectable, for IInspectable. List IAgileObject among them for an
// object that Windows may call from any thread. An object starts with one reference, the
// creator's, and deletes itself when the last is released.

#include <windows.h>

#include <inspectable.h>
#include <objidl.h>
#include <unknwn.h>

#include <atomic>
#include <tuple>
#include <type_traits>

namespace vq {

template <class... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
    using Primary = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == __uuidof(IUnknown) || answers_as_inspectable(iid)) {
            *out = static_cast<Primary*>(this);
        } else {
            // The first listed interface that matches; the fold stops there.
            (void)((iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), true)
                                                : false) ||
                   ...);
        }
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    static bool answers_as_inspectable(REFIID iid) {
        if constexpr (std::is_base_of_v<IInspectable, Primary>)
            return iid == __uuidof(IInspectable);
        else
            return false;
    }

    std::atomic<ULONG> references_{1};
};

}  // namespace vq
