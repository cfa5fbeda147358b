#pragma once

// Text the engine hands out: UTF-16 in memory the caller frees with CoTaskMemFree. Read as
// UTF-8, the portable code's text, and freed at once. Windows only.

#include <objbase.h>

#include <string>

#include "core/wide_text.hpp"

namespace vq::shell::win32 {

// `get` is the engine's getter, called with the out-parameter: [&](LPWSTR* out) { return
// args->get_Uri(out); }. A getter that fails gives the empty text.
template <class Getter>
std::string read_engine_text(Getter&& get) {
    LPWSTR text = nullptr;
    const HRESULT result = get(&text);
    std::string read = SUCCEEDED(result) && text ? narrow(text) : std::string();
    CoTaskMemFree(text);
    return read;
}

// The same for the engine's BOOL getters; a getter that fails says false.
template <class Getter>
bool read_engine_flag(Getter&& get) {
    BOOL value = FALSE;
    return SUCCEEDED(get(&value)) && value != FALSE;
}

}  // namespace vq::shell::win32
