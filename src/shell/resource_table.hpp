#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vq::shell {

// Something a page or an extension created that must be released before the process exits.
class Resource {
  public:
    virtual ~Resource() = default;
    virtual void close() {}
};

using ResourceId = std::uint32_t;

// Resources by numeric id, released together by the clean-up before exit. Thread-safe.
class ResourceTable {
  public:
    ResourceId add(std::shared_ptr<Resource> resource);
    // Removes and closes one resource; false when the id is unknown.
    bool close(ResourceId id);
    // Removes and closes every resource, in the order they were added.
    void clear();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    ResourceId next_id_ = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace vq::shell
