#pragma once

// The handlers registered for one event, by their tokens. Raising the event calls each handler
// outside any registration, holding its own reference, so a handler may remove itself or others.

#include <windows.h>

#include <EventToken.h>

#include <cstdint>
#include <map>
#include <vector>

namespace standin {

inline std::int64_t next_token() {
    static std::int64_t last = 0;
    return ++last;
}

template <class Handler>
class Handlers {
  public:
    Handlers() = default;
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;
    ~Handlers() {
        for (auto& [token, handler] : handlers_)
            handler->Release();
    }

    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        handler->AddRef();
        token->value = next_token();
        handlers_.emplace(token->value, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        const auto found = handlers_.find(token.value);
        if (found != handlers_.end()) {
            found->second->Release();
            handlers_.erase(found);
        }
        return S_OK;
    }
    // Calls every handler with `args...`; answers how many were called.
    template <class... Args>
    int raise(Args... args) {
        std::vector<Handler*> held;
        for (auto& [token, handler] : handlers_) {
            handler->AddRef();
            held.push_back(handler);
        }
        for (Handler* handler : held) {
            handler->Invoke(args...);
            handler->Release();
        }
        return static_cast<int>(held.size());
    }
    int size() const { return static_cast<int>(handlers_.size()); }

  private:
    std::map<std::int64_t, Handler*> handlers_;
};

}  // namespace standin
