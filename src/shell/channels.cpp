/*
 * Carries messages from native code to page documents by long polling. A channel pushes JSON text
 * into its document's session, which queues it until the page fetches; a fetch that finds nothing
 * is kept and answered by the next push. The session table looks sessions up by token, most
 * recently used first, and closes the last one when it is full. Sessions and table each have their
 * own mutex, and replies are settled and sessions closed only after it is released, because an
 * answer may call back in.
 */
#include "shell/channels.hpp"

#include <charconv>

namespace vq::shell {

namespace {

// Runs under the session's mutex. Each message becomes a pair such as [3, "{\"a\":1}"], its text
// still an unparsed string.
nlohmann::json batch_of(std::deque<std::pair<std::uint32_t, std::string>>& queue,
                        std::size_t& queued_bytes) {
    nlohmann::json batch = nlohmann::json::array();
    for (auto& [channel, text] : queue)
        batch.push_back({channel, std::move(text)});
    queue.clear();
    queued_bytes = 0;
    return batch;
}

}  // namespace

// False means only that the session is closed; older messages dropped to make room are not
// reported.
bool PageSession::push(std::uint32_t channel, std::string json_text) {
    std::optional<Reply> answer;
    nlohmann::json batch;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        // The oldest messages go first. The empty check ends the loop for a message that alone
        // exceeds the byte limit, which is then queued by itself.
        while (!queue_.empty() && (queue_.size() >= kMaxQueued ||
                                   queued_bytes_ + json_text.size() > kMaxQueuedBytes)) {
            queued_bytes_ -= queue_.front().second.size();
            queue_.pop_front();
        }
        queued_bytes_ += json_text.size();
        queue_.emplace_back(channel, std::move(json_text));
        if (waiting_) {
            answer = std::move(waiting_);
            // A moved-from optional still holds a value, so without the reset the next push would
            // answer a spent reply.
            waiting_.reset();
            batch = batch_of(queue_, queued_bytes_);
        }
    }
    if (answer)
        answer->resolve(std::move(batch));
    return true;
}

void PageSession::fetch(Reply reply) {
    std::optional<Reply> superseded;
    nlohmann::json batch;
    bool answer_now = false;
    {
        std::lock_guard lock(mutex_);
        // A closed session's queue is empty, so the page gets an empty batch instead of waiting
        // for a push that cannot come.
        if (closed_ || !queue_.empty()) {
            batch = batch_of(queue_, queued_bytes_);
            answer_now = true;
        } else {
            // One fetch waits at a time, and only while the queue is empty; the earlier one is
            // answered with an empty batch.
            superseded = std::move(waiting_);
            waiting_ = std::move(reply);
        }
    }
    if (superseded)
        superseded->resolve(nlohmann::json::array());
    if (answer_now)
        reply.resolve(std::move(batch));
}

void PageSession::close() {
    std::optional<Reply> waiting;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock that push and fetch take, so nothing can be queued or left
        // waiting afterwards.
        closed_ = true;
        queue_.clear();
        queue_.shrink_to_fit();
        queued_bytes_ = 0;
        waiting = std::move(waiting_);
        waiting_.reset();
    }
    if (waiting)
        waiting->resolve(nlohmann::json::array());
}

bool PageSession::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::shared_ptr<PageSession> PageSessions::get(std::string_view token) {
    std::shared_ptr<PageSession> evicted;
    std::shared_ptr<PageSession> session;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->first == token) {
                // Moves the list node to the front without copying it, marking the session as most
                // recently used.
                sessions_.splice(sessions_.begin(), sessions_, it);
                return sessions_.front().second;
            }
        }
        // A capacity of 0 means no limit. With capacity 2 and sessions B, A in the list, asking
        // for C closes A and leaves C, B.
        if (capacity_ > 0 && sessions_.size() >= capacity_) {
            evicted = std::move(sessions_.back().second);
            sessions_.pop_back();
        }
        session = std::make_shared<PageSession>();
        sessions_.emplace_front(std::string(token), session);
    }
    if (evicted)
        evicted->close();
    return session;
}

// Counts as a use, like get, but never creates a session for an unknown token.
std::shared_ptr<PageSession> PageSessions::find(std::string_view token) {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->first == token) {
            sessions_.splice(sessions_.begin(), sessions_, it);
            return sessions_.front().second;
        }
    }
    return nullptr;
}

void PageSessions::close(std::string_view token) {
    std::shared_ptr<PageSession> gone;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->first == token) {
                // Taken out before the erase, so the session outlives its list entry and can be
                // closed after unlocking.
                gone = std::move(it->second);
                sessions_.erase(it);
                break;
            }
        }
    }
    if (gone)
        gone->close();
}

void PageSessions::close_all() {
    std::list<std::pair<std::string, std::shared_ptr<PageSession>>> gone;
    {
        std::lock_guard lock(mutex_);
        gone.swap(sessions_);
    }
    // Outside the lock: answering a fetch may call back into the bridge.
    for (auto& [token, session] : gone)
        session->close();
}

std::size_t PageSessions::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// The channel holds its session weakly: once the session is gone, sending returns false.
bool Channel::send(std::string json_text) const {
    auto page = page_.lock();
    return page && page->push(id_, std::move(json_text));
}

bool Channel::is_open() const {
    auto page = page_.lock();
    return page && !page->closed();
}

bool Channel::leads_to(const PageSession* page) const {
    auto own = page_.lock();
    return own && own.get() == page;
}

std::shared_ptr<PageSession> caller_page(const Caller& caller) {
    if (!caller.sessions || caller.session.empty())
        return nullptr;
    return caller.sessions->find(caller.session);
}

Result<Channel> channel_arg(const CommandCall& call, std::string_view key) {
    auto text = required_arg<std::string>(call, key);
    if (!text)
        return propagate(text);
    std::string_view value = *text;
    const auto bad = [&] {
        return fail(invalid_args_message(call.command, key,
                                         "invalid channel reference " + to_json_text(*text)));
    };
    if (!value.starts_with(kChannelPrefix))
        return bad();
    value.remove_prefix(kChannelPrefix.size());
    std::uint32_t id = 0;
    // The whole rest must be a decimal number that fits 32 bits: "12x" stops early and
    // "4294967296" is out of range, so both are refused.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return bad();
    if (!call.caller.sessions || call.caller.session.empty()) {
        return fail(invalid_args_message(call.command, key, "the caller has no page"));
    }
    // Uses get rather than find, so a document's first channel creates its session, which may push
    // out the least recently used one.
    return Channel(call.caller.sessions->get(call.caller.session), id);
}

}  // namespace vq::shell
