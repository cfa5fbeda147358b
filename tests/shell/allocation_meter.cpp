// Counts the heap bytes this test program holds, so tests can read what an operation costs at
// its peak. Replaces the global operator new and delete for the whole program.
#include "allocation_meter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(memory);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return memory;
}

void uncounted(void* memory) noexcept {
    if (memory == nullptr)
        return;
    live_bytes -= malloc_usable_size(memory);
    std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void operator delete(void* memory) noexcept {
    uncounted(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    uncounted(memory);
}

namespace vq::testing {

std::size_t live_heap_bytes() {
    return live_bytes.load();
}

std::size_t peak_heap_bytes_during(const std::function<void()>& work) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    work();
    return peak_bytes.load() - before;
}

}  // namespace vq::testing
