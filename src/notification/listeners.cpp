/*
 * Keeps the list of event listeners and delivers event text to the matching ones. One mutex guards
 * the list; adding, removing and sending also clear out entries whose channel has closed, while
 * the const queries leave them in place. The helper that does the clearing takes no lock itself,
 * so its caller must hold the mutex.
 */
#include "notification/listeners.hpp"

#include <algorithm>

namespace vq::notification {

void NotificationListeners::drop_gone_locked() {
    std::erase_if(entries_, [](const Entry& entry) { return !entry.channel.is_open(); });
}

void NotificationListeners::add(std::string event, shell::Channel channel) {
    std::lock_guard lock(mutex_);
    drop_gone_locked();
    entries_.push_back({std::move(event), std::move(channel)});
}

void NotificationListeners::remove(std::string_view event, std::uint32_t channel_id,
                                   const shell::PageSession* page) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
        return !entry.channel.is_open() ||
               (entry.event == event && entry.channel.id() == channel_id &&
                entry.channel.leads_to(page));
    });
}

bool NotificationListeners::has(std::string_view event) const {
    std::lock_guard lock(mutex_);
    // Closed entries can still be listed here, so a match must also be open.
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.event == event && entry.channel.is_open();
    });
}

std::size_t NotificationListeners::send(std::string_view event, const std::string& json_text) {
    std::vector<shell::Channel> targets;
    {
        std::lock_guard lock(mutex_);
        drop_gone_locked();
        for (const Entry& entry : entries_) {
            if (entry.event == event)
                targets.push_back(entry.channel);
        }
    }
    // Sent outside the lock: a page's mailbox takes its own.
    std::size_t sent = 0;
    // A channel may close after it was copied, so only sends that report success are counted.
    for (const shell::Channel& channel : targets)
        sent += channel.send(json_text) ? 1 : 0;
    return sent;
}

std::size_t NotificationListeners::size() const {
    std::lock_guard lock(mutex_);
    // May include entries whose channel has closed since the last add, remove or send.
    return entries_.size();
}

}  // namespace vq::notification
