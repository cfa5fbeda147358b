#pragma once

// Pages' listeners for notification events. Each entry belongs to the document that registered
// it: channel ids start again in every document, so an id alone names nobody.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/channels.hpp"

namespace vq::notification {

inline constexpr std::string_view kActionPerformed = "actionPerformed";

class NotificationListeners {
  public:
    // Entries of documents that are gone are dropped on the way.
    void add(std::string event, shell::Channel channel);
    // Removes the calling document's entries with this event and channel id, and nobody else's.
    void remove(std::string_view event, std::uint32_t channel_id, const shell::PageSession* page);
    bool has(std::string_view event) const;
    // Sends the text through every live entry of the event, in list order; answers how many.
    std::size_t send(std::string_view event, const std::string& json_text);
    std::size_t size() const;

  private:
    struct Entry {
        std::string event;
        shell::Channel channel;
    };
    void drop_gone_locked();

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace vq::notification
