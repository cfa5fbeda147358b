#pragma once

#include <cstddef>
#include <functional>

namespace vq::testing {

// Heap bytes held through operator new right now.
std::size_t live_heap_bytes();
// How far above its starting level the heap went while `work` ran.
std::size_t peak_heap_bytes_during(const std::function<void()>& work);

}  // namespace vq::testing
