/*
 * Grows and frees the single memory mapping behind a download, leaving the system calls to
 * `grow_mapping` and `unmap`. A null address goes together with zero size and capacity, and an
 * object in that state owns nothing. Appending reserves room first, so a failed growth leaves the
 * stored bytes where they were.
 */
#include "updater/download_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vq::updater {

namespace {

constexpr std::size_t kLargePage = 2 * 1024 * 1024;

// Rounds up to a multiple of 2 MiB: 5,000,000 bytes become 6,291,456, which is three large pages.
std::size_t round_up_to_large_page(std::size_t bytes) {
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

DownloadBuffer DownloadBuffer::copy_of(std::span<const std::uint8_t> bytes) {
    DownloadBuffer buffer;
    buffer.append(bytes);
    return buffer;
}

DownloadBuffer::DownloadBuffer(DownloadBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

DownloadBuffer& DownloadBuffer::operator=(DownloadBuffer&& other) noexcept {
    // Without this test, releasing first would unmap the very bytes to be taken over.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

DownloadBuffer::~DownloadBuffer() {
    release();
}

void DownloadBuffer::release() {
    if (data_ != nullptr) {
        unmap(data_, capacity_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool DownloadBuffer::reserve(std::size_t total) {
    if (total <= capacity_) {
        return true;
    }
    const std::size_t capacity = round_up_to_large_page(total);
    if (capacity < total) {
        return false;  // overflow
    }
    std::uint8_t* mapped = grow_mapping(data_, capacity_, capacity);
    if (mapped == nullptr) {
        return false;
    }
    data_ = mapped;
    capacity_ = capacity;
    return true;
}

bool DownloadBuffer::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return true;
    }
    if (moves_to_append(bytes.size())) {
        const std::size_t needed = size_ + bytes.size();
        // Doubling keeps remaps few; if it is refused, just the needed size is tried. A full 8 MiB
        // buffer given 512 KiB asks for 16 MiB, then for 8.5 MiB, rounded to 10.
        if (needed < size_ || (!reserve(std::max(needed, capacity_ * 2)) && !reserve(needed))) {
            return false;
        }
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

}  // namespace vq::updater
