#pragma once

// A text handed out through a COM interface: a copy the caller frees with CoTaskMemFree, as
// COM's rule for a returned string is.
//
// Windows only.

#include <objbase.h>

#include <algorithm>
#include <string_view>

namespace vq {

inline HRESULT copy_to_com_text(std::wstring_view text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = L'\0';
    return S_OK;
}

}  // namespace vq
