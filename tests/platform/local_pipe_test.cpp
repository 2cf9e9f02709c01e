// The contract of the control pipe's endpoint, run against the real adapter
// of each system with real clients (a Unix socket, a named pipe opened with
// CreateFileW).

#include "platform/local_pipe.h"

#include <gtest/gtest.h>

#include "platform/local_pipe_client.h"
#include "platform/local_pipe_fixture.h"
#include "support/test_system.h"

namespace orlato::test {
namespace {

using std::chrono::milliseconds;
// The upper limit for one wait. A read returns as soon as its bytes are there, so a passing test
// does not spend this time.
constexpr milliseconds k_wait{5000};

class LocalPipeTest : public ::testing::Test {
protected:
    // Has to run before local_pipe_address() or open_local_pipe() is called, because on Linux the
    // endpoint needs the XDG_RUNTIME_DIR that this sets.
    void SetUp() override { prepare_pipe_environment(); }

    // Opens and serves the endpoint of this test's instance.
    std::unique_ptr<ServedPipe> serve(RecordingAcceptor& acceptor) {
        // The acceptor is handed over by reference. Each test therefore declares it before the
        // served pipe: locals are destroyed in reverse order, so the serving thread is stopped and
        // joined while the acceptor still exists.
        auto runtime = open_local_pipe(m_instance, acceptor);
        if (!runtime) {
            ADD_FAILURE() << runtime.error().text;
            return nullptr;
        }
        // The constructor starts the serving thread, so the endpoint is already being run when the
        // caller gets the object.
        return std::make_unique<ServedPipe>(std::move(*runtime));
    }
    std::unique_ptr<PipeTestClient> connect() {
        auto address = local_pipe_address(m_instance);
        if (!address) return nullptr;
        return connect_pipe_client(*address);
    }

    // GoogleTest builds a new fixture object for each test, so each test gets an endpoint name of
    // its own and serve() and connect() within it agree on that name.
    std::string m_instance = unique_instance();
};

TEST_F(LocalPipeTest, EchoesWhatEachOfSeveralClientsSendsInPiecesOfAtMost4096Bytes) {
    RecordingAcceptor acceptor(echo_peers());
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    std::vector<std::unique_ptr<PipeTestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back()) << "client " << i;
    }
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const std::string line = "{\"command\":\"toggle\",\"id\":\"" + std::to_string(i) + "-" +
                                     std::to_string(round) + "\"}\n";
            ASSERT_TRUE(clients[i]->send(line));
            EXPECT_EQ(clients[i]->read(line.size(), k_wait), line) << "client " << i;
        }
    }
    // 20001 bytes in pieces of at most 4096 need at least five received() calls. EchoPeer keeps
    // one write in flight and gathers later pieces, so this also checks that the order survives
    // the gathering.
    const std::string long_line = std::string(20000, 'x') + "\n";
    ASSERT_TRUE(clients[0]->send(long_line));
    EXPECT_EQ(clients[0]->read(long_line.size(), k_wait), long_line);

    // The clients are still open here, which is why no peer may have ended yet.
    const PipeJournal journal = acceptor.journal();
    EXPECT_EQ(journal.connected, 4);
    EXPECT_EQ(journal.ended, 0);
    EXPECT_LE(journal.largest_piece, 4096u);
    EXPECT_TRUE(journal.refused.empty());
}

TEST_F(LocalPipeTest, ClientThatLeavesMidLineEndsItsPeerOnce) {
    RecordingAcceptor acceptor(echo_peers());
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("{\"command\":\"st"));
    // The half line must have reached the peer before the client leaves. Otherwise the test could
    // end a connection that never carried any data.
    ASSERT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.largest_piece > 0; }));
    client.reset();

    EXPECT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.ended == 1; }));
    // The wait above is satisfied by the first ended(), so a repeated call needs this extra time
    // to show up in the journal.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(acceptor.journal().ended, 1);
}

// Sends one large write as soon as it is connected, then closes when told.
class BulkPeer : public EchoPeer {
public:
    // Runs inside the acceptor's connected(), so the write starts before the peer has been
    // returned to the endpoint. Setting m_writing first keeps flush() from starting a second write
    // if the client sends something meanwhile.
    BulkPeer(std::shared_ptr<PipeLink> link, RecordingAcceptor& acceptor, std::string bulk, bool close_after)
        : EchoPeer(std::move(link), acceptor) {
        m_writing = true;
        m_link->write(std::move(bulk));
        // Called directly after write(), so the close is requested while that write may still be
        // in flight.
        if (close_after) m_link->close();
    }
};

TEST_F(LocalPipeTest, WriteToAClientThatDoesNotReadStaysInFlightUntilItReads) {
    // 4 << 20 is 4 MiB. The test depends on this being more than the system buffers for an unread
    // connection, as a smaller write could complete without the client reading.
    const std::string bulk(4 << 20, 'b');
    RecordingAcceptor acceptor([&](std::shared_ptr<PipeLink> link, RecordingAcceptor& self) {
        return std::make_shared<BulkPeer>(std::move(link), self, bulk, false);
    });
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.connected == 1; }));
    // Nothing signals that a write is still waiting, so the test gives written() 300 ms in which
    // it could wrongly arrive.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(acceptor.journal().written, 0);

    // The strings are compared inside the macro's argument, so a mismatch prints a bool and not
    // two texts of 4 MiB.
    EXPECT_EQ(client->read(bulk.size(), milliseconds(20000)) == bulk, true);
    EXPECT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.written == 1; }));
    EXPECT_EQ(acceptor.journal().ended, 0);
}

TEST_F(LocalPipeTest, ClientThatLeavesDuringAWriteEndsItsPeerWithoutWritten) {
    RecordingAcceptor acceptor([](std::shared_ptr<PipeLink> link, RecordingAcceptor& self) {
        return std::make_shared<BulkPeer>(std::move(link), self, std::string(4 << 20, 'b'), false);
    });
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    auto client = connect();
    ASSERT_TRUE(client);
    // Having 1000 bytes proves that the bulk write has begun, and nearly all of its 4 MiB is still
    // to come when the client leaves.
    EXPECT_EQ(client->read(1000, k_wait).size(), 1000u);
    client.reset();

    EXPECT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.ended == 1; }));
    EXPECT_EQ(acceptor.journal().written, 0);
}

TEST_F(LocalPipeTest, CloseDeliversTheWriteInFlightThenEndsTheConnection) {
    RecordingAcceptor acceptor([](std::shared_ptr<PipeLink> link, RecordingAcceptor& self) {
        return std::make_shared<BulkPeer>(std::move(link), self, "{\"event\":\"error\"}\n", true);
    });
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    auto client = connect();
    ASSERT_TRUE(client);

    // 18 is the length of the whole event line including its line break.
    EXPECT_EQ(client->read(18, k_wait), "{\"event\":\"error\"}\n");
    EXPECT_TRUE(client->wait_for_end(k_wait));
    EXPECT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.ended == 1; }));
    // After close() the peer hears nothing but ended().
    EXPECT_EQ(acceptor.journal().written, 0);
}

TEST_F(LocalPipeTest, StopEndsRunAndEveryConnection) {
    RecordingAcceptor acceptor(echo_peers());
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    auto first = connect();
    auto second = connect();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(acceptor.eventually([](const PipeJournal& j) { return j.connected == 2; }));

    // stop() joins the serving thread, so the journal is final afterwards and is read without
    // waiting. Both ended() calls must therefore have come before run() returned.
    EXPECT_TRUE(served->stop().has_value());
    EXPECT_EQ(acceptor.journal().ended, 2);
    EXPECT_TRUE(first->wait_for_end(k_wait));
    EXPECT_TRUE(second->wait_for_end(k_wait));
}

TEST_F(LocalPipeTest, WorkPostedFromAnotherThreadRunsOnTheServingThread) {
    RecordingAcceptor acceptor(echo_peers());
    auto served = serve(acceptor);
    ASSERT_TRUE(served);
    std::mutex mutex;
    std::string ran_on;
    // ServedPipe names its thread "orlato-api", so finding that name shows where the work ran. The
    // string is written there and polled here, hence the lock on both sides.
    served->runtime().post([&] {
        std::lock_guard lock(mutex);
        ran_on = current_thread_name();
    });
    EXPECT_TRUE(testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        return ran_on == "orlato-api";
    }));
}

// A second copy with the same name must never take over the clients of the
// first: on Linux it cannot open the endpoint, on Windows it cannot create
// the first instance and run() gives up after its attempts.
TEST_F(LocalPipeTest, SecondEndpointOfTheSameNameNeverServesWhileTheFirstDoes) {
    RecordingAcceptor acceptor(echo_peers());
    auto served = serve(acceptor);
    ASSERT_TRUE(served);

    if (running_under_wine()) {
        // Measured under Wine 8: a second CreateNamedPipeW with
        // FILE_FLAG_FIRST_PIPE_INSTANCE succeeds while the first instance
        // exists, so this holds only on Windows itself.
        GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE";
    }
    RecordingAcceptor intruder(echo_peers());
    // Uses the same instance name as the first endpoint. An error here is an accepted outcome and
    // skips the block below.
    auto second = open_local_pipe(m_instance, intruder);
    if (second) {
        ServedPipe second_served(std::move(*second));
        // The result has two layers: the outer optional says whether run() returned within ten
        // seconds, the inner Status says how it ended. The test wants a return, and that return
        // must be a failure.
        auto result = second_served.wait_for_return(milliseconds(10000));
        ASSERT_TRUE(result.has_value()) << "the second endpoint kept serving";
        EXPECT_FALSE(result->has_value());
    }

    // A new client connects after the second attempt, and its echo shows that the address still
    // leads to the first endpoint.
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("still ours\n"));
    EXPECT_EQ(client->read(11, k_wait), "still ours\n");
    // The first may have seen a short connection: the Linux check whether
    // anything still serves the socket is a connect.
    EXPECT_EQ(intruder.journal().connected, 0);
}

}  // namespace
}  // namespace orlato::test
