/*
 * Runs build_context on a short-lived thread and blocks the caller until the result is ready.
 */
#include <windows.h>

#include "app/context.hpp"
#include "core/fatal.hpp"
#include "core/process.hpp"

namespace vq::app {

namespace {

DWORD WINAPI build_context_thread(void* out) {
    name_this_thread("context");
    *static_cast<shell::Context*>(out) = build_context();
    return 0;
}

}  // namespace

shell::Context build_context_on_large_stack() {
    constexpr SIZE_T kStackSize = 8 * 1024 * 1024;
    shell::Context context;
    HANDLE thread = CreateThread(nullptr, kStackSize, build_context_thread, &context,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        fatal("unable to create thread with 8MiB stack");
    // The thread writes through a pointer to the local context, so it must have finished before
    // that object is returned or goes out of scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return context;
}

}  // namespace vq::app
