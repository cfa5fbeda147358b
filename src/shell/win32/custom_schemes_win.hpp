#pragma once

// The program's own URL schemes as the engine's environment registers them: secure (the pages'
// requests raise no mixed-content warnings), with a host in their addresses, requested by no
// other origin, and answered by the program alone (its resource requests). Windows only.

#include <windows.h>

#include <webview2_uuids.h>

#include <string>
#include <vector>

namespace vq::shell::win32 {

// A registration for `scheme`; the caller owns its one reference.
ICoreWebView2CustomSchemeRegistration* new_scheme_registration(const std::wstring& scheme);

// The registrations of `schemes` as the environment's options hand them out: an array the
// caller frees with CoTaskMemFree, holding one reference to each. E_OUTOFMEMORY when it
// cannot be made.
HRESULT scheme_registrations(const std::vector<std::wstring>& schemes, UINT32* count,
                             ICoreWebView2CustomSchemeRegistration*** registrations);

}  // namespace vq::shell::win32
