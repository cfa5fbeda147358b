#include <gtest/gtest.h>

#include "notification/listeners.hpp"

namespace vq::notification {
namespace {

// Real page sessions: channel ids start again in every document.
struct TwoDocuments : ::testing::Test {
    std::shared_ptr<shell::PageSessions> sessions = std::make_shared<shell::PageSessions>();
    std::shared_ptr<shell::PageSession> first = sessions->get("first");
    std::shared_ptr<shell::PageSession> second = sessions->get("second");
    NotificationListeners listeners;

    // Messages waiting in a document's mailbox (an empty one keeps the fetch waiting).
    static std::vector<std::string> mailbox(shell::PageSession& page) {
        auto texts = std::make_shared<std::vector<std::string>>();
        page.fetch(shell::Reply([texts](bool ok, nlohmann::json batch) {
            if (!ok || !batch.is_array())
                return;
            for (const auto& entry : batch)
                texts->push_back(std::to_string(entry[0].get<int>()) + ":" +
                                 entry[1].get<std::string>());
        }));
        return *texts;
    }
};

TEST_F(TwoDocuments, EveryDocumentsListenerGetsTheReport) {
    listeners.add("actionPerformed", shell::Channel(first, 1));
    listeners.add("actionPerformed", shell::Channel(second, 1));
    listeners.add("other", shell::Channel(second, 2));
    EXPECT_EQ(listeners.send("actionPerformed", "{}"), 2u);
    EXPECT_EQ(mailbox(*first), std::vector<std::string>{"1:{}"});
    EXPECT_EQ(mailbox(*second), std::vector<std::string>{"1:{}"});
}

TEST_F(TwoDocuments, RemovingTakesOnlyTheCallingDocumentsEntry) {
    listeners.add("actionPerformed", shell::Channel(first, 1));
    listeners.add("actionPerformed", shell::Channel(second, 1));
    listeners.remove("actionPerformed", 1, second.get());
    EXPECT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners.send("actionPerformed", "{}"), 1u);
    EXPECT_EQ(mailbox(*first).size(), 1u);
    EXPECT_TRUE(mailbox(*second).empty());
    // A caller without a document removes nothing.
    listeners.remove("actionPerformed", 1, nullptr);
    EXPECT_EQ(listeners.size(), 1u);
}

TEST_F(TwoDocuments, EntriesOfDocumentsThatAreGoneAreDropped) {
    for (int reload = 0; reload < 10; ++reload) {
        auto page = sessions->get("reload-" + std::to_string(reload));
        listeners.add("actionPerformed", shell::Channel(page, 1));
        page->close();
    }
    listeners.add("actionPerformed", shell::Channel(first, 1));
    EXPECT_EQ(listeners.size(), 1u);
    EXPECT_TRUE(listeners.has("actionPerformed"));
    first->close();
    EXPECT_FALSE(listeners.has("actionPerformed"));
    EXPECT_EQ(listeners.send("actionPerformed", "{}"), 0u);
    EXPECT_EQ(listeners.size(), 0u);
}

}  // namespace
}  // namespace vq::notification
