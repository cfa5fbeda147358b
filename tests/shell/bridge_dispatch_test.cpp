/*
 * Drives page calls through the dispatcher inside one process and checks what the page would be
 * told, down to the exact text. The fixture builds the application state from the real context and
 * extensions, then sends either a parsed call or a raw bridge message and copies the reply into an
 * Answer. Its calls share one registry of page sessions, so a test can play several documents and
 * pass events between them over channels. Further tests use the mailbox and the registry directly.
 * The heap meter bounds what refusals, floods and unread messages may cost.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "allocation_meter.hpp"

#include "app/context.hpp"
#include "app/opener.hpp"
#include "config/constants.hpp"
#include "notification/notification.hpp"
#include "shell/app_state.hpp"
#include "shell/bridge_dispatch.hpp"
#include "shell/bridge_message.hpp"
#include "shell/builtin_commands.hpp"

namespace vq::shell {
namespace {

// `settled` separates a call that is still waiting from one that was refused; `ok` is false in
// both cases.
struct Answer {
    bool settled = false;
    bool ok = false;
    nlohmann::json value;
};

// Two pages that the grants cover, and below them a foreign frame that they do not.
const std::string kDashboard(config::kDashboardUrl);
const std::string kLocalPage = "vq-local://vq.localhost/index.html";
const std::string kPartnerFrame = "https://partner.example/widget";

// The program's real context (grants and local pages) with the extensions a page can reach.
class BridgeDispatch : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so a test may replace extensions or
    // leave listeners behind without affecting the others.
    void SetUp() override {
        state_->context = app::build_context();
        for (Extension& group : builtin_extensions())
            add(std::move(group));
        add(notification::extension());
        add(app::opener_extension());
    }

    void add(Extension extension) {
        state_->extensions.push_back(std::make_shared<Extension>(std::move(extension)));
    }

    // The reply shares ownership of the answer because it can arrive long after the call that
    // created it has returned, as it does for a waiting fetch.
    Reply capture(const std::shared_ptr<Answer>& answer) {
        return Reply([answer](bool ok, nlohmann::json value) {
            answer->settled = true;
            answer->ok = ok;
            answer->value = std::move(value);
        });
    }

    // Enters behind the parsing of bridge messages, with arguments that are already JSON. The
    // defaults make the caller the dashboard in the main window; a different session name makes it
    // a different document. The result is a copy of the answer as it stands when the dispatch
    // returns, so a later reply does not show in it.
    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                const std::string& url = kDashboard, const std::string& label = "main",
                const std::string& session = "page-1") {
        auto answer = std::make_shared<Answer>();
        dispatch_call(AppHandle(state_), command, std::move(args),
                      Caller{label, label, url, sessions_, session}, capture(answer));
        return *answer;
    }

    // A message as the backend hands it over, with the address it vouches for.
    Answer message(BridgeMessage delivered) {
        // Enters one step earlier than `call`: the arguments are still text, and the session and
        // address come from the message itself.
        auto answer = std::make_shared<Answer>();
        handle_bridge_message(AppHandle(state_), "main", "main", std::move(delivered), sessions_,
                              capture(answer));
        return *answer;
    }

    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    // Shared by all calls of a test, which is what lets an event emitted by one session reach a
    // channel opened by another.
    std::shared_ptr<PageSessions> sessions_ = std::make_shared<PageSessions>();
};

TEST_F(BridgeDispatch, IdentityCommandsAnswerFromTheDashboardAndTheLocalPage) {
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"plugin:app|version", "0.3.0"},
        {"plugin:app|name", "VQ Rurivov"},
        {"plugin:app|identifier", "com.morvane.vqtrading"},
        {"plugin:app|bundle_type", "nsis"},
        {"plugin:app|shell_version", std::string(kShellVersion)},
        {"plugin:app|supports_multiple_windows", true},
        {"plugin:notification|is_permission_granted", true},
        {"plugin:notification|request_permission", "granted"},
    };
    // Query and fragment must not matter to the grants, so the dashboard is tried with both. Four
    // addresses and eight commands make 32 calls.
    for (const std::string& page : {kDashboard, kDashboard + "?tab=1#x", kLocalPage,
                                    std::string("vq-local://vq.localhost/")}) {
        for (const auto& [command, expected] : cases) {
            const Answer answer = call(command, nlohmann::json::object(), page);
            EXPECT_TRUE(answer.settled && answer.ok)
                << command << " from " << page << ": " << answer.value;
            EXPECT_EQ(answer.value, expected) << command << " from " << page;
        }
    }
}

TEST_F(BridgeDispatch, RefusalTextsAreExact) {
    struct Case {
        std::string command;
        std::string url;
        std::string label;
        std::string message;
    };
    // The wording depends on where a call stops. A refusal by the grants echoes the whole command,
    // while a granted command nobody provides echoes just the part after the bar:
    // "plugin:menu|new" becomes "Command new not found". Without the "plugin:" prefix there is no
    // grant check, and the name is echoed whole even with a bar in it. A different scheme, port or
    // window label is enough to lose a grant.
    const Case cases[] = {
        {"plugin:updater|check", kDashboard, "main",
         "Command plugin:updater|check not allowed by ACL"},
        {"plugin:opener|open_url", kDashboard, "main",
         "Command plugin:opener|open_url not allowed by ACL"},
        {"plugin:window-state|save_window_state", kLocalPage, "main",
         "Command plugin:window-state|save_window_state not allowed by ACL"},
        {"plugin:app|exit", kDashboard, "main", "Command plugin:app|exit not allowed by ACL"},
        {"plugin:app|app_hide", kDashboard, "main",
         "Command plugin:app|app_hide not allowed by ACL"},
        {"plugin:app|version", kPartnerFrame, "main",
         "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "http://trade.morvane.vn/dashboard", "main",
         "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "https://trade.morvane.vn:8443/dashboard", "main",
         "Command plugin:app|version not allowed by ACL"},
        {"plugin:notification|notify", kDashboard, "other",
         "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:nothing|x", kDashboard, "main", "Command plugin:nothing|x not allowed by ACL"},
        {"plugin:app", kDashboard, "main", "Command plugin:app not allowed by ACL"},
        // Granted, but not provided.
        {"plugin:notification|get_active", kDashboard, "main", "Command get_active not found"},
        {"plugin:notification|cancel", kLocalPage, "main", "Command cancel not found"},
        {"plugin:menu|new", kDashboard, "main", "Command new not found"},
        {"plugin:tray|set_icon", kDashboard, "main", "Command set_icon not found"},
        {"plugin:image|from_bytes", kDashboard, "main", "Command from_bytes not found"},
        {"plugin:window|activity_name", kDashboard, "main", "Command activity_name not found"},
        // Application commands: the program has none, whoever calls.
        {"nothing", kDashboard, "main", "Command nothing not found"},
        {"app|version", kPartnerFrame, "main", "Command app|version not found"},
        {"version", kDashboard, "other", "Command version not found"},
        // Argument errors of provided commands.
        {"plugin:notification|notify", kDashboard, "main",
         "command notify missing required key options"},
        {"plugin:path|normalize", kDashboard, "main",
         "command normalize missing required key path"},
        {"plugin:event|listen", kDashboard, "main", "command listen missing required key event"},
    };
    for (const Case& c : cases) {
        // The arguments are an empty object for all cases, which is why commands that are granted
        // and provided stop at their first required key.
        const Answer answer = call(c.command, nlohmann::json::object(), c.url, c.label);
        EXPECT_TRUE(answer.settled) << c.command;
        EXPECT_FALSE(answer.ok) << c.command << " from " << c.url;
        EXPECT_EQ(answer.value, c.message) << c.command << " from " << c.url;
    }
}

TEST_F(BridgeDispatch, InvalidArgumentTexts) {
    // Each braced list of key and value pairs becomes a JSON object. The texts separate a wrong
    // type from a wrong value: 1.5 is not an integer at all, while -1 and 99 are integers outside
    // what the command accepts.
    const std::tuple<const char*, nlohmann::json, const char*> cases[] = {
        {"plugin:notification|notify",
         {{"options", "hello"}},
         "invalid args `options` for command `notify`: invalid type: string \"hello\", expected a "
         "map"},
        {"plugin:notification|notify",
         {{"options", {{"title", 5}}}},
         "invalid args `options` for command `notify`: invalid type: integer `5`, expected a "
         "string at `title`"},
        {"plugin:path|join",
         {{"paths", "a/b"}},
         "invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a "
         "sequence"},
        {"plugin:path|basename",
         {{"path", true}},
         "invalid args `path` for command `basename`: invalid type: boolean `true`, expected a "
         "string"},
        {"plugin:path|resolve_directory",
         {{"directory", 99}},
         "invalid args `directory` for command `resolve_directory`: invalid value: integer `99`, "
         "expected a base directory"},
        {"plugin:event|unlisten",
         {{"event", "x"}, {"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected "
         "u32"},
        {"plugin:event|emit",
         {{"event", "bad name!"}},
         "invalid args `event` for command `emit`: Event name must include only alphanumeric "
         "characters, `-`, `/`, `:` and `_`."},
        {"plugin:event|listen",
         {{"event", "x"}, {"handler", "not a channel"}},
         "invalid args `handler` for command `listen`: invalid channel reference \"not a "
         "channel\""},
        {"plugin:resources|close",
         {{"rid", 1.5}},
         "invalid args `rid` for command `close`: invalid type: floating point `1.5`, expected "
         "u32"},
    };
    for (const auto& [command, args, message] : cases) {
        const Answer answer = call(command, args);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, message) << command;
    }
}

TEST_F(BridgeDispatch, EveryCallSettlesEvenWhenTheCommandDoesNot) {
    Extension faulty;
    faulty.name = "app";
    // The real extensions go first, so that the faulty one is found under the name "app". Keeping
    // that name and its commands means the existing grants still admit the calls.
    state_->extensions.clear();
    faulty.commands.emplace(
        "version", [](AppHandle, CommandCall, Reply) { throw std::runtime_error("broken"); });
    // The reply is passed by value and destroyed when the handler returns, so the call has to be
    // settled by that destruction. Otherwise the page would wait forever.
    faulty.commands.emplace("name", [](AppHandle, CommandCall, Reply) {});  // drops its reply
    add(std::move(faulty));

    const Answer thrown = call("plugin:app|version");
    EXPECT_TRUE(thrown.settled);
    EXPECT_FALSE(thrown.ok);
    // The text of the exception is passed to the page unchanged.
    EXPECT_EQ(thrown.value, "broken");

    const Answer dropped = call("plugin:app|name");
    EXPECT_TRUE(dropped.settled);
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.value, "the command ended without an answer");
}

TEST_F(BridgeDispatch, MessagesAreJudgedByTheAddressTheBackendVouchesFor) {
    // The fields are the address, the session, the command and the arguments as text.
    const Answer allowed = message({kDashboard, "s", "plugin:app|version", "{}"});
    EXPECT_TRUE(allowed.ok);
    EXPECT_EQ(allowed.value, "0.3.0");

    // Whatever the page puts in its arguments, the address is the backend's.
    for (const char* forged :
         {R"({"url":"https://trade.morvane.vn/dashboard"})",
          R"({"caller":"https://trade.morvane.vn/","origin":"https://trade.morvane.vn"})"}) {
        // The forged arguments are well-formed objects, so the refusal can come only from the
        // address.
        const Answer answer = message({kPartnerFrame, "s", "plugin:app|version", forged});
        EXPECT_FALSE(answer.ok) << forged;
        EXPECT_EQ(answer.value, "Command plugin:app|version not allowed by ACL") << forged;
    }

    // Each entry has one thing wrong with it. The last shows that text after a complete JSON value
    // is refused too, not silently ignored.
    const std::pair<BridgeMessage, const char*> malformed[] = {
        {{kDashboard, "s", "", "{}"}, "invalid bridge message: `cmd` must be a non-empty string"},
        {{kDashboard, "", "plugin:app|version", "{}"},
         "invalid bridge message: the caller's session is missing"},
        {{kDashboard, "s", "plugin:app|version", ""}, "invalid bridge message: not JSON"},
        {{kDashboard, "s", "plugin:app|version", "{} {}"}, "invalid bridge message: not JSON"},
    };
    for (const auto& [delivered, refusal] : malformed) {
        const Answer answer = message(delivered);
        EXPECT_FALSE(answer.ok) << refusal;
        EXPECT_EQ(answer.value, refusal);
    }
}

TEST_F(BridgeDispatch, ChannelsCarryEventsBackToTheListeningDocument) {
    const std::string fetch(kChannelFetchCommand);
    // No channel yet: the fetch has nothing to wait on.
    const Answer early = call(fetch);
    // Refused at once instead of left waiting, since without a channel no message could ever
    // settle it.
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.value, "the page has no channels");

    // The number after the colon in the handler is the channel's id. It comes back as the first
    // element of each message, which is how the page finds the callback.
    const Answer listening =
        call("plugin:event|listen", {{"event", "price"}, {"handler", "__VQ_CHANNEL__:7"}});
    ASSERT_TRUE(listening.ok) << listening.value;
    // Given out by the extension; it appears in each delivered event and is needed again to remove
    // the listener.
    const auto listener_id = listening.value.get<std::uint32_t>();

    // A fetch waits until there is something to hand over.
    auto waiting = std::make_shared<Answer>();
    // Dispatched directly because the answer arrives later: `call` would return a copy that stays
    // unsettled.
    dispatch_call(AppHandle(state_), fetch, nlohmann::json::object(),
                  Caller{"main", "main", kDashboard, sessions_, "page-1"}, capture(waiting));
    EXPECT_FALSE(waiting->settled);

    // Another document emits; the listening one receives.
    const Answer emitted =
        call("plugin:event|emit", {{"event", "price"}, {"payload", {{"VNM", 66.4}}}}, kLocalPage,
             "main", "page-2");
    ASSERT_TRUE(emitted.ok) << emitted.value;
    ASSERT_TRUE(waiting->settled);
    ASSERT_TRUE(waiting->ok);
    ASSERT_EQ(waiting->value.size(), 1u);
    EXPECT_EQ(waiting->value[0][0], 7);
    // A message is a pair of channel id and JSON text. The event is therefore a string inside the
    // answer and has to be parsed once more.
    EXPECT_EQ(
        nlohmann::json::parse(waiting->value[0][1].get<std::string>()),
        (nlohmann::json{{"event", "price"}, {"id", listener_id}, {"payload", {{"VNM", 66.4}}}}));

    // The fetch command is the bridge's own: a page no grant covers is not refused by ACL, it
    // just has no channels.
    const Answer foreign = call(fetch, nlohmann::json::object(), kPartnerFrame, "main", "frame-9");
    EXPECT_EQ(foreign.value, "the page has no channels");

    // Only the listening document may remove its listener.
    call("plugin:event|unlisten", {{"event", "price"}, {"eventId", listener_id}}, kDashboard,
         "main", "page-2");
    call("plugin:event|emit", {{"event", "price"}});
    // The first event went to the waiting fetch, so one message in the mailbox means that the
    // second emit was still delivered and the foreign unlisten changed nothing.
    const Answer still = call(fetch);
    ASSERT_TRUE(still.ok);
    EXPECT_EQ(still.value.size(), 1u);
    call("plugin:event|unlisten", {{"event", "price"}, {"eventId", listener_id}});
    call("plugin:event|emit", {{"event", "price"}});
    auto after = std::make_shared<Answer>();
    dispatch_call(AppHandle(state_), fetch, nlohmann::json::object(),
                  Caller{"main", "main", kDashboard, sessions_, "page-1"}, capture(after));
    // Proof that nothing was delivered: with a message in the mailbox, the fetch would have
    // settled immediately.
    EXPECT_FALSE(after->settled);
}

TEST(PageSession, QueuesUntilFetchedAndSettlesWaitingFetches) {
    PageSession page;
    EXPECT_TRUE(page.push(1, "\"a\""));
    EXPECT_TRUE(page.push(2, "\"b\""));
    nlohmann::json got;
    page.fetch(Reply([&](bool, nlohmann::json value) { got = std::move(value); }));
    // A fetch with messages queued settles before it returns and takes them all, oldest first. The
    // payloads stay JSON text, so the string "a" keeps its own quotes inside the outer string.
    EXPECT_EQ(got, nlohmann::json::parse(R"([[1,"\"a\""],[2,"\"b\""]])"));

    int answered = 0;
    nlohmann::json first, second;
    page.fetch(Reply([&](bool, nlohmann::json value) {
        first = std::move(value);
        ++answered;
    }));
    page.fetch(Reply([&](bool, nlohmann::json value) {
        second = std::move(value);
        ++answered;
    }));
    EXPECT_EQ(answered, 1);  // the older fetch gave way
    // Giving way is a normal answer with an empty list, not an error.
    EXPECT_EQ(first, nlohmann::json::array());
    // With a fetch waiting, the push settles it directly, before push returns.
    page.push(3, "3");
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(second, nlohmann::json::parse(R"([[3,"3"]])"));

    bool closed_answer = false;
    // Closing settles the waiting fetch as a success with nothing in it, so no call is left open
    // when a document goes away.
    page.fetch(Reply([&](bool ok, nlohmann::json value) { closed_answer = ok && value.empty(); }));
    page.close();
    EXPECT_TRUE(closed_answer);
    // The result tells the sender that the document is gone and the message was not kept.
    EXPECT_FALSE(page.push(4, "4"));
}

TEST(PageSession, KeepsOnlyTheNewestMessages) {
    PageSession page;
    for (std::uint32_t i = 0; i < PageSession::kMaxQueued + 10; ++i)
        page.push(i, "0");
    nlohmann::json got;
    page.fetch(Reply([&](bool, nlohmann::json value) { got = std::move(value); }));
    // Ids 0 to 9 are pushed out by the last ten messages, so the oldest one left is number 10.
    ASSERT_EQ(got.size(), PageSession::kMaxQueued);
    EXPECT_EQ(got[0][0], 10);
}

TEST(PageSessions, EvictsTheLeastRecentlyUsedDocument) {
    // Room for two documents. Asking for "a" again refreshes it, which leaves "b" as the one to go
    // when "c" arrives.
    PageSessions sessions(2);
    auto a = sessions.get("a");
    auto b = sessions.get("b");
    EXPECT_EQ(sessions.get("a"), a);  // "a" is now the most recent
    Channel to_b(b, 1);
    auto c = sessions.get("c");
    EXPECT_EQ(sessions.size(), 2u);
    // The test still holds "b", so the object lives on. It has to be closed as well as forgotten,
    // or channels that still refer to it would go on filling a mailbox nobody reads.
    EXPECT_TRUE(b->closed());
    EXPECT_FALSE(to_b.send("1"));
    // Looking up a session does not create one, unlike get.
    EXPECT_EQ(sessions.find("b"), nullptr);
    EXPECT_EQ(sessions.find("a"), a);
    EXPECT_FALSE(a->closed());
}

// Arguments that are a large array of small numbers: cheap as text, dear as a tree.
std::string large_arguments() {
    // Three MiB of zeros with a comma at each odd position. The length is even, so the text ends
    // in a comma, which is taken off below; about 1.5 million numbers remain.
    std::string numbers(3u << 20, '0');
    for (std::size_t i = 1; i < numbers.size(); i += 2)
        numbers[i] = ',';
    numbers.pop_back();  // "0,0,...,0"
    return R"({"a":[)" + numbers + "]}";
}

TEST_F(BridgeDispatch, ACallIsJudgedByItsNameBeforeItsArgumentsCostAnything) {
    // Arguments that are not even an object: the refusal still comes from the grants.
    EXPECT_EQ(message({kDashboard, "s", "plugin:updater|check", "5"}).value,
              "Command plugin:updater|check not allowed by ACL");
    // An array is valid JSON but not an object. From an address without a grant, that difference
    // must not show in the answer.
    EXPECT_EQ(message({kPartnerFrame, "s", "plugin:app|version", "[]"}).value,
              "Command plugin:app|version not allowed by ACL");
    // Once admitted, the arguments are read.
    EXPECT_EQ(message({kDashboard, "s", "plugin:app|version", "5"}).value,
              "invalid bridge message: `args` must be an object");

    const struct {
        const char* what;
        std::string url;
        std::string command;
        nlohmann::json answer;
    } cases[] = {
        {"refused by the grants", kPartnerFrame, "plugin:app|version",
         "Command plugin:app|version not allowed by ACL"},
        {"ungranted extension", kDashboard, "plugin:updater|check",
         "Command plugin:updater|check not allowed by ACL"},
        {"application command", kDashboard, "unknown_command", "Command unknown_command not found"},
        {"admitted", kDashboard, "plugin:app|version", "0.3.0"},
    };
    for (const auto& c : cases) {
        BridgeMessage delivered{c.url, "s", c.command, large_arguments()};
        // Read before the message is moved away, after which its text can no longer be relied on.
        const std::size_t size = delivered.arguments.size();
        Answer answer;
        // The message was built before the measurement starts, so its own text is not in the
        // figure. A copy of it, or a parsed tree, would be.
        const std::size_t peak =
            vq::testing::peak_heap_bytes_during([&] { answer = message(std::move(delivered)); });
        std::printf("%s call of %zu bytes: peak heap %zu KiB\n", c.what, size, peak >> 10);
        EXPECT_EQ(answer.value, c.answer) << c.what;
        // An admitted call has to build the tree, so its peak is only printed. For a refusal the
        // limit is a quarter of the text, about 768 KiB here, which even one copy of the arguments
        // would exceed.
        if (!answer.ok) {
            // A refusal costs no more than the name, never the argument tree (which alone is
            // ten times the text).
            EXPECT_LT(peak, size / 4) << c.what;
        }
    }
}

TEST_F(BridgeDispatch, OversizedMessagesAndLongNamesCostLittleToRefuse) {
    // This padding alone fills the limit, so the JSON around it tips the message over. In the call
    // that follows, a name of kMaxCallBytes - 9 bytes and 40 bytes of arguments each fit, but
    // together they are 31 bytes too many.
    const std::string padding(kMaxCallBytes, 'x');
    const Answer too_large =
        message({kDashboard, "s", "plugin:app|version", R"({"p":")" + padding + R"("})"});
    EXPECT_EQ(too_large.value, "invalid bridge message: too large");
    // Name and arguments together.
    EXPECT_EQ(message({kDashboard, "s", "plugin:app|" + std::string(kMaxCallBytes - 20, 'v'),
                       R"({"p":")" + std::string(32, 'x') + R"("})"})
                  .value,
              "invalid bridge message: too large");

    // Names of ordinary length are echoed whole; long ones are cut, at a character boundary.
    const std::string ordinary = "plugin:updater|" + std::string(200, 'c');
    // 215 bytes in all, short enough to come back unchanged.
    EXPECT_EQ(message({kDashboard, "s", ordinary, "{}"}).value,
              "Command " + ordinary + " not allowed by ACL");
    const auto refusal_of = [&](const std::string& command) {
        return message({kDashboard, "s", command, "{}"}).value.get<std::string>();
    };
    const std::string long_name = "plugin:updater|" + std::string(1 << 20, 'c');
    // The cut counts the whole command with its prefix, and an ellipsis marks that something is
    // missing. A megabyte of name therefore cannot come back as a megabyte of answer.
    EXPECT_EQ(refusal_of(long_name),
              "Command " + long_name.substr(0, kMaxEchoedNameBytes) + "\u2026 not allowed by ACL");
    const std::string application_command(1 << 20, 'a');
    EXPECT_EQ(refusal_of(application_command),
              "Command " + std::string(kMaxEchoedNameBytes, 'a') + "\u2026 not found");
    // 255 bytes, then two-byte characters: the one that would be split is left out whole.
    const std::string accented = "plugin:updater|" + std::string(240, 'c');
    std::string accented_long = accented;
    for (int i = 0; i < 100; ++i)
        accented_long += "\u00e9";
    // Half a character would leave invalid UTF-8 in the answer, which nlohmann::json refuses to
    // serialize by default.
    EXPECT_EQ(refusal_of(accented_long), "Command " + accented + "\u2026 not allowed by ACL");
}

TEST_F(BridgeDispatch, ADocumentThatIsGoneTakesItsMailboxAndListenersWithIt) {
    // The document registers through two commands, the event extension's and the app extension's,
    // because its going away has to clear the listeners of both.
    const Answer listening =
        call("plugin:event|listen", {{"event", "tick"}, {"handler", "__VQ_CHANNEL__:1"}});
    ASSERT_TRUE(listening.ok) << listening.value;
    ASSERT_TRUE(
        call("plugin:app|register_listener", {{"event", "tick"}, {"handler", "__VQ_CHANNEL__:2"}})
            .ok);
    // Holding the session keeps it alive past its removal from the registry, so that its closed
    // state can still be checked.
    const auto page = sessions_->find("page-1");
    ASSERT_NE(page, nullptr);

    // Sent under the session that is ending; that name decides which mailbox is closed.
    const Answer gone = message({kDashboard, "page-1", std::string(kPageGoneCommand), "{}"});
    EXPECT_TRUE(gone.ok) << gone.value;
    EXPECT_TRUE(page->closed());
    EXPECT_EQ(sessions_->find("page-1"), nullptr);

    // A flood for the gone document's listener costs nothing once it is over.
    const std::string payload(1 << 20, 'p');
    // Taken after the payload was built, so the payload itself does not count as growth.
    const std::size_t before = vq::testing::live_heap_bytes();
    for (int i = 0; i < 64; ++i)
        call("plugin:event|emit", {{"event", "tick"}, {"payload", payload}}, kDashboard, "main",
             "page-2");
    const std::size_t after = vq::testing::live_heap_bytes();
    std::printf("64 emits of 1 MiB for a gone document: heap %zu KiB before, %zu KiB after\n",
                before >> 10, after >> 10);
    // 64 MiB pass through, and less than one payload's worth may remain: neither a mailbox nor a
    // listener may have kept even a single event.
    EXPECT_LT(after, before + (1u << 20));
}

TEST(PageSession, KeepsTheNewestMessagesWithinItsByteBound) {
    PageSession page;
    const std::string megabyte(1 << 20, 'm');
    std::size_t peak = 0;
    // Pushes a full GiB at a mailbox that nobody reads, so old messages have to be dropped during
    // the pushes and not at the next fetch.
    const std::size_t grown = vq::testing::peak_heap_bytes_during([&] {
        for (std::uint32_t i = 0; i < 1024; ++i)
            page.push(i, megabyte);
        peak = vq::testing::live_heap_bytes();
    });
    nlohmann::json got;
    page.fetch(Reply([&](bool, nlohmann::json value) { got = std::move(value); }));
    std::size_t bytes = 0;
    // Reads the text by reference; converting it would copy a megabyte for each message.
    for (const auto& message : got)
        bytes += message[1].get_ref<const std::string&>().size();
    std::printf(
        "1024 pushes of 1 MiB to an unread mailbox: %zu messages, %zu KiB kept, heap peak "
        "+%zu KiB\n",
        got.size(), bytes >> 10, grown >> 10);
    (void)peak;
    EXPECT_LE(bytes, PageSession::kMaxQueuedBytes);
    // The newest message is the last in the list, so what was dropped came from the old end.
    EXPECT_EQ(got.back()[0], 1023);
    // The bound is on the message text kept. Twice that leaves room for the message coming in
    // while older ones make way, but not for a queue that is trimmed too late.
    EXPECT_LT(grown, 2 * PageSession::kMaxQueuedBytes);

    // A message larger than the bound on its own still goes through.
    page.push(7, std::string(PageSession::kMaxQueuedBytes + 1, 'b'));
    page.fetch(Reply([&](bool, nlohmann::json value) { got = std::move(value); }));
    // The fetch above emptied the mailbox, so this one message is the oversized one. Refusing it
    // for its size would mean it could never be delivered.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 7);
}

}  // namespace
}  // namespace vq::shell
