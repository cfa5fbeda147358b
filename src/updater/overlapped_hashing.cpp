/*
 * Runs a verifier's hashing on a worker thread that chases the end of a growing buffer, with one
 * mutex and one condition variable serving both directions.
 */
#include "updater/overlapped_hashing.hpp"

namespace vq::updater {

// The thread may start in this initializer because thread_ is declared last, after the members
// run() uses.
OverlappedHashing::OverlappedHashing(MinisignVerifier& verifier)
    : verifier_(verifier), thread_([this] { run(); }) {}

OverlappedHashing::~OverlappedHashing() {
    finish();
}

void OverlappedHashing::published(const std::uint8_t* data, std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        data_ = data;
        published_ = size;
    }
    changed_.notify_all();
}

void OverlappedHashing::wait_until_fed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return fed_ == published_; });
}

void OverlappedHashing::finish() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OverlappedHashing::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return closing_ || fed_ < published_; });
        if (fed_ == published_) {
            return;  // closing, and everything is fed
        }
        const std::uint8_t* start = data_ + fed_;
        const std::size_t length = published_ - fed_;
        // Hashing happens unlocked so that published() is not held up; fed_ grows only afterwards,
        // so wait_until_fed() cannot return while the buffer is still being read.
        lock.unlock();
        verifier_.update(std::span(start, length));
        lock.lock();
        fed_ += length;
        changed_.notify_all();
    }
}

}  // namespace vq::updater
