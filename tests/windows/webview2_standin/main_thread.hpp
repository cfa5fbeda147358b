#pragma once

// The thread that made the environment, as the engine's events reach it: work posted from any
// thread runs there from its message loop, in order, never inside the call that posted it.

#include <functional>

namespace standin {

// Makes this thread the one posted work runs on; once, on the thread that makes the environment.
bool adopt_this_thread();

void post(std::function<void()> work);

}  // namespace standin
