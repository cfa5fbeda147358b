#pragma once

// Channels from native code back to a page. A page hands a channel to a command as an argument
// ("__VQ_CHANNEL__:<id>", made by its `core.Channel`); native code sends JSON text through it at
// any time, from any thread. The text waits in the calling document's mailbox until the page
// fetches it with the bridge's internal fetch command, which the page keeps pending while it has
// channels, so messages arrive without the page polling.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/bridge.hpp"

namespace vq::shell {

inline constexpr std::string_view kChannelPrefix = "__VQ_CHANNEL__:";

// One document's end of the bridge. Thread-safe.
class PageSession {
  public:
    // Messages beyond these wait for no one: the oldest are dropped. A page that stops
    // fetching (or is gone without saying so) costs no more than this.
    static constexpr std::size_t kMaxQueued = 1024;
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;

    // Queues a message for a channel; answers a waiting fetch at once. False once closed.
    bool push(std::uint32_t channel, std::string json_text);
    // Answers with every queued message ([[channel, text], ...]), or waits for the next push.
    // A newer fetch answers an older waiting one with an empty list.
    void fetch(Reply reply);
    // The document is gone: a waiting fetch is answered empty, later pushes are dropped.
    void close();
    bool closed() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::uint32_t, std::string>> queue_;
    std::size_t queued_bytes_ = 0;
    std::optional<Reply> waiting_;
    bool closed_ = false;
};

// The documents of one web view that have used the bridge, by their session token. Bounded:
// documents that are gone never say so, so the least recently used one is closed to make room.
class PageSessions {
  public:
    explicit PageSessions(std::size_t capacity = 64) : capacity_(capacity) {}
    // The document's session, made when it is new.
    std::shared_ptr<PageSession> get(std::string_view token);
    // The document's session if it has one.
    std::shared_ptr<PageSession> find(std::string_view token);
    // The document is gone: its session is closed and forgotten.
    void close(std::string_view token);
    // Every document is gone (their web process ended): all sessions are closed and
    // forgotten, waiting fetches answered, mailboxes emptied.
    void close_all();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::list<std::pair<std::string, std::shared_ptr<PageSession>>> sessions_;  // most recent first
};

// A native handle to a page callback. Cheap to copy; keeps the page's document alive no longer
// than the bridge does.
class Channel {
  public:
    Channel(std::weak_ptr<PageSession> page, std::uint32_t id) : page_(std::move(page)), id_(id) {}

    std::uint32_t id() const { return id_; }
    // False when the page is gone; the message is then dropped.
    bool send(std::string json_text) const;
    bool send_json(const nlohmann::json& value) const { return send(to_json_text(value)); }
    bool is_open() const;
    // Whether the channel leads to this document.
    bool leads_to(const PageSession* page) const;

  private:
    std::weak_ptr<PageSession> page_;
    std::uint32_t id_;
};

// The calling document's session, if it has one.
std::shared_ptr<PageSession> caller_page(const Caller& caller);

// Reads a channel argument of a call (required), bound to the calling document. Only calls
// that passed the grants get this far, so only they give a document a session.
Result<Channel> channel_arg(const CommandCall& call, std::string_view key);

}  // namespace vq::shell
