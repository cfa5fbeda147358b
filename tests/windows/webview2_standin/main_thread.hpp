#pragma once

// The thread that made the environment, as the engine's events reach it: work posted from any
// thread runs there from its message loop, in order, never inside the call that posted it.

#include <functional>

namespace standin {

// Makes this thread the one posted work runs on; once, on the thread that makes the environment.
bool adopt_this_thread();

void post(std::function<void()> work);

// Whether the caller runs on that thread. The engine's objects answer only there: from any other
// thread a call fails with RPC_E_WRONG_THREAD, and the stand-in also reports it to the driver
// ("wrong_thread", naming the call), since a host that makes one has a fault of its own.
bool on_engine_thread();
long wrong_thread(const char* call);

// The first line of each such method.
#define VQ_STANDIN_ON_ENGINE_THREAD(call) \
    if (!::standin::on_engine_thread())   \
    return ::standin::wrong_thread(call)

}  // namespace standin
