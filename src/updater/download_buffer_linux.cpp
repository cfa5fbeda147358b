/*
 * Backs the download buffer with private anonymous memory on Linux, growing it by remapping pages
 * instead of copying bytes.
 */
#include <sys/mman.h>

#include "updater/download_buffer.hpp"

namespace vq::updater {

std::uint8_t* DownloadBuffer::grow_mapping(std::uint8_t* data, std::size_t old_capacity,
                                           std::size_t capacity) {
    // `MREMAP_MAYMOVE` lets the kernel pick a new address, so pointers taken from the buffer
    // earlier are invalid after growth.
    void* mapped = data == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data, old_capacity, capacity, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(mapped, capacity, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(mapped);
}

void DownloadBuffer::unmap(std::uint8_t* data, std::size_t capacity) {
    ::munmap(data, capacity);
}

}  // namespace vq::updater
