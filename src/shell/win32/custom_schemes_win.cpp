/*
 * Describes each custom scheme to the engine through an object that stores just the scheme's name
 * and answers the other questions with constants. The list builder makes one such object per name,
 * in the order given, and passes the whole array with its references to the caller.
 */
#include "shell/win32/custom_schemes_win.hpp"

#include <algorithm>

#include "core/com_object_win.hpp"
#include "core/com_text_win.hpp"

namespace vq::shell::win32 {

namespace {

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
  public:
    explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return copy_to_com_text(scheme_, name);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        if (!secure)
            return E_POINTER;
        *secure = TRUE;
        return S_OK;
    }
    // The setters refuse, so what the getters report stays the same for the object's whole life.
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_ACCESSDENIED; }
    // No page of another origin may request these pages.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins)
            return E_POINTER;
        *count = 0;
        *origins = nullptr;
        // Zero with a null array is a complete answer: the caller has nothing to free.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override {
        return E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        if (!has)
            return E_POINTER;
        *has = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_ACCESSDENIED; }

  private:
    std::wstring scheme_;
};

}  // namespace

ICoreWebView2CustomSchemeRegistration* new_scheme_registration(const std::wstring& scheme) {
    return new SchemeRegistration(scheme);
}

HRESULT scheme_registrations(const std::vector<std::wstring>& schemes, UINT32* count,
                             ICoreWebView2CustomSchemeRegistration*** registrations) {
    if (!count || !registrations)
        return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    // Both outputs are already cleared here, so an empty list, like a failed allocation below,
    // leaves a zero count and a null array.
    if (schemes.empty())
        return S_OK;
    // Room for the pointers alone: three schemes take 24 bytes in a 64-bit build.
    auto* made = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!made)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes.size(); ++i)
        made[i] = new_scheme_registration(schemes[i]);
    *count = static_cast<UINT32>(schemes.size());
    *registrations = made;
    return S_OK;
}

}  // namespace vq::shell::win32
