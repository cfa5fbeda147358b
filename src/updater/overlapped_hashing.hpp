#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "updater/minisign.hpp"

namespace vq::updater {

// Feeds bytes that have arrived in a growing buffer to a verifier on a second thread, so that
// hashing a large download overlaps with receiving it instead of following it.
class OverlappedHashing {
  public:
    explicit OverlappedHashing(MinisignVerifier& verifier);
    ~OverlappedHashing();
    OverlappedHashing(const OverlappedHashing&) = delete;
    OverlappedHashing& operator=(const OverlappedHashing&) = delete;

    // The buffer now starts at `data` and holds `size` bytes; bytes already fed are unchanged.
    void published(const std::uint8_t* data, std::size_t size);
    // Waits until every published byte has been fed: call before the buffer may move.
    void wait_until_fed();
    // Feeds the rest and stops the thread.
    void finish();

  private:
    void run();

    MinisignVerifier& verifier_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* data_ = nullptr;
    std::size_t published_ = 0;
    std::size_t fed_ = 0;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace vq::updater
