#pragma once

// One counted reference to a COM object, released when the holder goes. Windows only.

#include <unknwn.h>

#include <utility>

namespace vq::shell::win32 {

template <class T>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller owns (an out-parameter's, a new object's).
    static ComRef adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* object) {
        if (object)
            object->AddRef();
        return adopt(object);
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_)
            object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr))
            object->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For an out-parameter; whatever was held is released first.
    T** put() {
        reset();
        return &object_;
    }
    // Another interface of the same object, or an empty holder.
    template <class Other>
    ComRef<Other> query() const {
        ComRef<Other> other;
        if (object_)
            object_->QueryInterface(__uuidof(Other), reinterpret_cast<void**>(other.put()));
        return other;
    }

  private:
    T* object_ = nullptr;
};

}  // namespace vq::shell::win32
