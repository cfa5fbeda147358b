#pragma once

#include <cstddef>

namespace vq {

// Writes every byte to a file descriptor, going on after interruptions and short writes.
// False on failure, with errno telling why.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace vq
