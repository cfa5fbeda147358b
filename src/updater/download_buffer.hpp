#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::updater {

// The downloaded installer in memory: one mapping, reserved at once for an announced size and
// otherwise grown by remapping, so the bytes are never copied to a larger block. Large pages are
// asked for: a file of hundreds of megabytes otherwise costs a page fault per 4 KiB.
class DownloadBuffer {
  public:
    DownloadBuffer() = default;
    static DownloadBuffer copy_of(std::span<const std::uint8_t> bytes);

    DownloadBuffer(DownloadBuffer&& other) noexcept;
    DownloadBuffer& operator=(DownloadBuffer&& other) noexcept;
    DownloadBuffer(const DownloadBuffer&) = delete;
    DownloadBuffer& operator=(const DownloadBuffer&) = delete;
    ~DownloadBuffer();

    // Room for `total` bytes in all; false when the system cannot provide it.
    bool reserve(std::size_t total);
    // Adds bytes at the end; false when memory runs out (the buffer is then unchanged).
    bool append(std::span<const std::uint8_t> bytes);
    // Whether appending `more` bytes would move the data to another address.
    bool moves_to_append(std::size_t more) const { return size_ + more > capacity_; }
    // Gives the memory back.
    void release();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }

  private:
    // The mapping itself; each platform provides these in its own file. grow_mapping() moves or
    // extends `data` (nothing: a new mapping) to `capacity` bytes and returns nothing when the
    // system cannot; the old mapping then stays as it was.
    static std::uint8_t* grow_mapping(std::uint8_t* data, std::size_t old_capacity,
                                      std::size_t capacity);
    static void unmap(std::uint8_t* data, std::size_t capacity);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vq::updater
