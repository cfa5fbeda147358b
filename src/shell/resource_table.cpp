/*
 * Owns resources under ids that count up from 1 until close or clear takes them out. Both detach
 * entries under the mutex, then call each resource's close() without holding it.
 */
#include "shell/resource_table.hpp"

#include <vector>

namespace vq::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    ResourceId id = next_id_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(mutex_);
        auto found = resources_.find(id);
        if (found == resources_.end())
            return false;
        resource = std::move(found->second);
        resources_.erase(found);
    }
    // Closed outside the lock: a resource may touch the table while closing.
    resource->close();
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> taken;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the table in one step, so a resource added while the others close stays
        // in the table.
        taken.swap(resources_);
    }
    for (auto& [id, resource] : taken)
        resource->close();
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

}  // namespace vq::shell
