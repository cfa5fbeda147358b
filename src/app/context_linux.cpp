/*
 * Builds the context on a short-lived pthread with an 8 MiB stack and hands it back through a
 * local of the waiting caller.
 */
#include <pthread.h>

#include "app/context.hpp"
#include "core/fatal.hpp"
#include "core/process.hpp"

namespace vq::app {

namespace {

void* build_context_thread(void* out) {
    name_this_thread("context");
    *static_cast<shell::Context*>(out) = build_context();
    return nullptr;
}

}  // namespace

shell::Context build_context_on_large_stack() {
    constexpr size_t kStackSize = 8 * 1024 * 1024;
    shell::Context context;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 ||
        pthread_attr_setstacksize(&attributes, kStackSize) != 0 ||
        pthread_create(&thread, &attributes, build_context_thread, &context) != 0) {
        fatal("unable to create thread with 8MiB stack");
    }
    pthread_attr_destroy(&attributes);
    // The thread writes into this function's local context, so it must have ended before that is
    // returned.
    pthread_join(thread, nullptr);
    return context;
}

}  // namespace vq::app
