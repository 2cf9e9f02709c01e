/*
 * Drives the pipe service on a single thread, so the order of connecting, writing and delivering
 * is decided by the test. Clients are fake links: what they send is read by the service at once,
 * while lines to them wait until the write in flight is completed and pending work has run, which
 * drain() does. Requests are collected with take_request() and answers are read back from the link
 * as JSON. The tests cover greetings, errors, client numbers, limits on clients, queues and line
 * length, and the end of a connection or of serving.
 */
#include "core/pipe/pipe_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/pipe/pipe_connection.h"
#include "fakes/fake_pipe_transport.h"

namespace orlato {
namespace {

using nlohmann::json;

// The service on the test's thread, which serves as the serving thread.
class PipeServiceTest : public testing::Test {
protected:
    // Runs after all members are built, so the runtime that is attached here already exists.
    PipeServiceTest() { service.attach(&runtime); }

    // A client that connected and read its greeting.
    std::shared_ptr<FakePipeLink> greeted() {
        auto link = runtime.connect();
        // The greeting occupies the link until its write completes. Tests that need a client that
        // is not reading call connect() directly and leave out this step.
        link->complete_write();
        return link;
    }
    // The link's lines after the greeting, as JSON.
    static std::vector<json> after_greeting(const FakePipeLink& link) {
        std::vector<json> read;
        const std::vector<std::string> lines = link.lines();
        for (std::size_t i = 1; i < lines.size(); ++i) read.push_back(json::parse(lines[i]));
        return read;
    }
    // Has the client read everything waiting for it.
    void drain(FakePipeLink& link) {
        // Completing a write can start the next one, and pending work can queue more, so both are
        // repeated until neither has anything left. The cap of 1000 rounds keeps a link that never
        // settles from hanging the test.
        for (int i = 0; i < 1000 && (link.writing() || runtime.run_pending() > 0); ++i) {
            link.complete_write();
            runtime.run_pending();
        }
    }

    int notified = 0;
    std::vector<std::string> logged;
    PipeService service{[this] { ++notified; }, [this](std::string_view line) { logged.emplace_back(line); }};
    // Declared after service because it is built from it; members are constructed in the order
    // they are declared.
    FakePipeRuntime runtime{service};
};

// Builds an error without an id. Comparing whole JSON objects means that an unexpected id in the
// answer makes the test fail too.
json error_json(std::string code, std::string message) {
    return {{"event", "error"}, {"code", std::move(code)}, {"message", std::move(message)}};
}

TEST_F(PipeServiceTest, GreetsEachNewClientFromTheCurrentState) {
    auto first = runtime.connect();
    ASSERT_EQ(first->lines().size(), 1u);
    EXPECT_EQ(json::parse(first->lines()[0])["state"], "idle");

    service.broadcast(PipeStateEvent{.listening = true, .mode = DictationMode::Capture, .id = "r"});
    auto second = runtime.connect();
    // The test has run no pending work since the broadcast, so the greeting has to come from the
    // state the service remembers, not from a delivered event.
    const json hello = json::parse(second->lines()[0]);
    EXPECT_EQ(hello["event"], "hello");
    EXPECT_EQ(hello["state"], "listening");
    EXPECT_EQ(hello["mode"], "capture");
    // The state event came before the second client subscribed.
    drain(*second);
    EXPECT_EQ(second->lines().size(), 1u);
    drain(*first);
    EXPECT_EQ(
        after_greeting(*first),
        (std::vector<json>{{{"event", "state"}, {"state", "listening"}, {"mode", "capture"}, {"id", "r"}}}));
}

TEST_F(PipeServiceTest, QueuesRequestsForTheHostWithTheClientNumber) {
    auto link = greeted();
    // Both lines arrive in one piece and must be split. The second ends in CR LF, whose CR must
    // not spoil the JSON.
    link->send("{\"command\":\"start\",\"mode\":\"memo\",\"id\":\"a\"}\n{\"command\":\"stop\"}\r\n");
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(
        service.take_request(),
        (PipeRequest{.client = 1, .id = "a", .command = PipeCommand::Start, .mode = DictationMode::Memo}));
    EXPECT_EQ(service.take_request(),
              (PipeRequest{.client = 1, .id = std::nullopt, .command = PipeCommand::Stop}));
    // An empty queue answers with nothing, which tells the host that it has taken everything.
    EXPECT_EQ(service.take_request(), std::nullopt);
}

TEST_F(PipeServiceTest, AnswersMistakesToTheirClientOnlyAndStaysOpen) {
    auto bad = greeted();
    auto other = greeted();
    // Three lines but two answers: the blank one in the middle is skipped without an error.
    bad->send("[1]\n   \n{\"command\":\"fly\",\"id\":\"f\"}\n");
    drain(*bad);
    drain(*other);
    json unknown = error_json("unknown_command", "unknown command \"fly\"; use hello, start, stop, toggle");
    unknown["id"] = "f";
    EXPECT_EQ(after_greeting(*bad),
              (std::vector<json>{error_json("invalid_json", "not a JSON object: found an array"), unknown}));
    EXPECT_TRUE(after_greeting(*other).empty());
    EXPECT_FALSE(bad->closed());
}

TEST_F(PipeServiceTest, ATooLongLineIsReportedOnceAndTheNextLineIsHandled) {
    auto link = greeted();
    // 70000 bytes exceed the 65536 allowed for a line. The rest up to the line feed is thrown
    // away, so the tail is not read as a further broken line and the toggle after it still counts.
    link->send(std::string(70000, 'x') + "\n{\"command\":\"toggle\"}\n");
    drain(*link);
    EXPECT_EQ(after_greeting(*link),
              (std::vector<json>{error_json("line_too_long",
                                            "a line may be at most 65536 bytes; skipped to the next line")}));
    EXPECT_EQ(service.take_request(),
              (PipeRequest{.client = 1, .id = std::nullopt, .command = PipeCommand::Toggle}));
}

TEST_F(PipeServiceTest, HelloNamesTheClientAndClientNumbersNeverRepeat) {
    auto first = greeted();
    auto second = greeted();
    EXPECT_EQ(service.client_names(), (std::vector<std::string>{"Unnamed program", "Unnamed program"}));
    // The doubled backslash leaves a JSON escape in the line, so the tab appears on parsing and is
    // then trimmed from the name with the leading space.
    second->send("{\"command\":\"hello\",\"protocol\":1,\"name\":\" Notes\\t\"}\n");
    EXPECT_EQ(service.client_names(), (std::vector<std::string>{"Unnamed program", "Notes"}));
    drain(*second);
    EXPECT_TRUE(after_greeting(*second).empty());  // a hello gets no reply of its own

    first->hang_up();
    EXPECT_EQ(service.client_names(), (std::vector<std::string>{"Notes"}));
    // The first client's place is free again, but its number is not given out: this client is 3. A
    // late error addressed to client 1 can therefore not reach another program.
    auto third = greeted();
    third->send("{\"command\":\"stop\"}\n");
    EXPECT_EQ(service.take_request(),
              (PipeRequest{.client = 3, .id = std::nullopt, .command = PipeCommand::Stop}));
}

TEST_F(PipeServiceTest, TheSeventeenthClientIsTurnedAwayAndClosed) {
    std::vector<std::shared_ptr<FakePipeLink>> links;
    for (int i = 0; i < 16; ++i) links.push_back(greeted());
    auto extra = runtime.connect();
    // The error takes the place of the greeting and is the one line this client gets before it is
    // closed.
    EXPECT_EQ(extra->lines(),
              (std::vector<std::string>{R"({"code":"too_many_clients","event":"error",)"
                                        R"("message":"Orlato serves at most 16 programs at once"})"}));
    EXPECT_TRUE(extra->closed());
    EXPECT_EQ(service.client_names().size(), 16u);

    // A client that leaves makes room, so the limit counts open connections and not all those ever
    // made.
    links.front()->hang_up();
    auto later = runtime.connect();
    EXPECT_FALSE(later->closed());
    EXPECT_EQ(json::parse(later->lines()[0])["event"], "hello");
}

TEST_F(PipeServiceTest, HostErrorsReachTheirClientUntilItsQueueIsFull) {
    auto reader = greeted();
    auto sleeper = runtime.connect();  // never reads its greeting
    for (int i = 0; i < 20; ++i) {
        service.send_error(1, PipeErrorCode::Busy, "Orlato is listening already", std::to_string(i));
        service.send_error(2, PipeErrorCode::Busy, "Orlato is listening already", std::to_string(i));
        // Runs the pending work of the whole runtime but completes only the reader's writes. The
        // sleeper's errors pile up behind its greeting meanwhile.
        drain(*reader);
    }
    // No client has the number 99; the error is dropped without disturbing the others.
    service.send_error(99, PipeErrorCode::NoModel, "gone", std::nullopt);
    EXPECT_EQ(after_greeting(*reader).size(), 20u);
    drain(*sleeper);
    const std::vector<json> kept = after_greeting(*sleeper);
    // Of 20 errors the first 16 are kept, ids 0 to 15, and 16 to 19 are lost. Replies thus drop
    // the newest when full, unlike broadcast events, which drop the oldest.
    ASSERT_EQ(kept.size(), PipeConnection::k_reply_capacity);
    EXPECT_EQ(kept.front()["id"], "0");
    EXPECT_EQ(kept.back()["id"], "15");
}

TEST_F(PipeServiceTest, AClientThatFellBehindMissesTheOldestEventsAndCarriesOn) {
    auto link = runtime.connect();  // the greeting stays in flight
    for (int i = 0; i < 100; ++i)
        service.broadcast(PipeDictationEvent{.text = std::to_string(i), .id = std::nullopt});
    drain(*link);
    const std::vector<json> events = after_greeting(*link);
    // 100 events against room for 64: the first 36, numbered 0 to 35, are gone, so the oldest one
    // left is "36".
    ASSERT_EQ(events.size(), 64u);
    EXPECT_EQ(events.front()["text"], "36");
    EXPECT_EQ(events.back()["text"], "99");
    service.broadcast(PipeDictationEvent{.text = "after", .id = std::nullopt});
    drain(*link);
    EXPECT_EQ(after_greeting(*link).back()["text"], "after");
}

TEST_F(PipeServiceTest, RepliesAndEventsAreWrittenInTheOrderTheyArrived) {
    auto link = runtime.connect();
    service.broadcast(PipeDictationEvent{.text = "1", .id = std::nullopt});
    service.send_error(1, PipeErrorCode::Busy, "2", std::nullopt);
    service.broadcast(PipeDictationEvent{.text = "3", .id = std::nullopt});
    // This error comes from reading the client's own line, not from the host, and must still queue
    // behind the three messages before it.
    link->send("{\"command\":1}\n");
    service.broadcast(PipeDictationEvent{.text = "5", .id = std::nullopt});
    drain(*link);
    std::vector<std::string> order;
    for (const json& line : after_greeting(*link)) {
        // Dictation events carry a text and errors a message, so one list can show the order of
        // both kinds.
        order.push_back(line.contains("text") ? line["text"].get<std::string>()
                                              : line["message"].get<std::string>());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "\"command\" must be a string", "5"}));
}

TEST_F(PipeServiceTest, ALastLineWithoutLineFeedCountsWhenTheClientLeaves) {
    auto link = greeted();
    link->send("{\"command\":\"start\",");
    // Half a line is held back, as more of it may follow. Hanging up is what ends the line when no
    // line feed came.
    EXPECT_EQ(service.take_request(), std::nullopt);
    link->send("\"id\":\"z\"}");
    link->hang_up();
    EXPECT_EQ(service.take_request(), (PipeRequest{.client = 1, .id = "z", .command = PipeCommand::Start}));
    EXPECT_TRUE(service.client_names().empty());
    // Its error for a broken half line goes nowhere.
    auto half = greeted();
    half->send("{\"comm");
    half->hang_up();
    // The link still has just its greeting: the syntax error has no one left to read it.
    EXPECT_EQ(half->lines().size(), 1u);
    service.send_error(2, PipeErrorCode::Busy, "late", std::nullopt);
    // Client 2 has left, so the late error must not even post work to the serving thread.
    EXPECT_EQ(runtime.run_pending(), 0u);
}

TEST_F(PipeServiceTest, StreamingWithoutALineFeedHoldsAtMostOneLine) {
    auto link = greeted();
    // Takes the service's end of the link, to feed it pieces directly and to see how much it
    // holds. The cast gives null if the peer is of another type.
    auto peer = std::dynamic_pointer_cast<PipeConnection>(link->peer());
    ASSERT_TRUE(peer);
    const std::string piece(4096, 'q');
    for (int i = 0; i < 16384; ++i) {  // 64 MiB
        peer->received(piece);
        // The bound is one full line plus the piece just received, 69632 bytes, however much has
        // been streamed before.
        ASSERT_LE(peer->held_bytes(), 65536u + 4096u);
    }
    // The line feed ends the oversized line, after which the connection must read commands again
    // as usual.
    peer->received("\n{\"command\":\"stop\"}\n");
    drain(*link);
    EXPECT_EQ(service.take_request(),
              (PipeRequest{.client = 1, .id = std::nullopt, .command = PipeCommand::Stop}));
}

TEST_F(PipeServiceTest, NothingIsBroadcastOnceServingEnded) {
    auto link = greeted();
    // Detaching the runtime stands for the end of serving. A broadcast after it must post nothing,
    // since no thread would run it.
    service.attach(nullptr);
    service.broadcast(PipeStateEvent{.listening = true, .mode = DictationMode::Type, .id = std::nullopt});
    EXPECT_EQ(runtime.run_pending(), 0u);
    EXPECT_EQ(link->lines().size(), 1u);
}

TEST_F(PipeServiceTest, RefusedConnectionsAreLogged) {
    service.refused("another user's program");
    EXPECT_EQ(logged,
              (std::vector<std::string>{"the local API turned a connection away: another user's program"}));
}

}  // namespace
}  // namespace orlato
