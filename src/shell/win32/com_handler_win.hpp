#pragma once

// The engine's handler interfaces (completed handlers, event handlers), each made from a
// function. Nothing thrown in the function reaches the engine: it sees E_UNEXPECTED instead.
// Windows only.

#include <functional>
#include <utility>

#include "core/com_object_win.hpp"

namespace vq::shell::win32 {

template <class Handler, class... Parameters>
class FunctionHandler final : public ComObject<Handler> {
  public:
    using Function = std::function<HRESULT(Parameters...)>;
    explicit FunctionHandler(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Parameters... parameters) override {
        try {
            return function_(parameters...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

  private:
    Function function_;
};

// A new handler with its creator's one reference:
//     auto* done = make_handler<ICoreWebView2...CompletedHandler, HRESULT, ICoreWebView2...*>(f);
template <class Handler, class... Parameters, class Function>
Handler* make_handler(Function&& function) {
    return new FunctionHandler<Handler, Parameters...>(std::forward<Function>(function));
}

}  // namespace vq::shell::win32
