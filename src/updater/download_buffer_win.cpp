#include <windows.h>

#include <algorithm>
#include <cstring>

#include "updater/download_buffer.hpp"

namespace vq::updater {

namespace {

// Address space set aside for a download at once: only the part in use is committed, and an
// installer of any usual size grows in place instead of being copied to a larger block.
constexpr std::size_t kReservedBytes = std::size_t{8} << 30;

// Bytes still reserved, not committed, right behind `end` in the same reservation.
std::size_t reserved_room_after(std::uint8_t* base, std::uint8_t* end) {
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(end, &region, sizeof region) != sizeof region ||
        region.AllocationBase != base || region.State != MEM_RESERVE) {
        return 0;
    }
    return region.RegionSize;
}

std::uint8_t* reserve_and_commit(std::size_t capacity) {
    const std::size_t reserved = std::max(capacity, kReservedBytes);
    void* base = ::VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS);
    if (base == nullptr) {
        // Less address space for a smaller block is still better than none.
        base = ::VirtualAlloc(nullptr, capacity, MEM_RESERVE, PAGE_NOACCESS);
    }
    if (base == nullptr) {
        return nullptr;
    }
    if (::VirtualAlloc(base, capacity, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        ::VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(base);
}

}  // namespace

std::uint8_t* DownloadBuffer::grow_mapping(std::uint8_t* data, std::size_t old_capacity,
                                           std::size_t capacity) {
    if (data == nullptr) {
        return reserve_and_commit(capacity);
    }
    const std::size_t more = capacity - old_capacity;
    if (reserved_room_after(data, data + old_capacity) >= more) {
        if (::VirtualAlloc(data + old_capacity, more, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            return nullptr;
        }
        return data;
    }
    // Beyond the reservation: a new block, and the bytes move once.
    std::uint8_t* moved = reserve_and_commit(capacity);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, data, old_capacity);
    ::VirtualFree(data, 0, MEM_RELEASE);
    return moved;
}

void DownloadBuffer::unmap(std::uint8_t* data, std::size_t) {
    ::VirtualFree(data, 0, MEM_RELEASE);
}

}  // namespace vq::updater
