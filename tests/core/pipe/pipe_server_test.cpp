/*
 * Starts the pipe server on its own thread over a fake endpoint and checks it from both sides.
 * Client actions run on the serving thread through on_serving_thread(), while the test's thread
 * acts as the host: it takes requests, broadcasts events and stops the server. The fixture's
 * config() wires the server's callbacks to members that both threads may touch, hence the mutex
 * and the atomic. The tests cover a normal run up to the stop, an endpoint that fails while
 * running, one that cannot open, and many host threads at once.
 */
#include "core/pipe/pipe_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/thread_name.h"
#include "fakes/fake_pipe_transport.h"

namespace orlato {
namespace {

// The server on its own thread over the fake endpoint; the test plays the
// clients on the serving thread through on_serving_thread().
class PipeServerTest : public testing::Test {
protected:
    PipeServerConfig config() {
        return PipeServerConfig{
            .open = [this](PipeAcceptor& acceptor) -> Result<std::unique_ptr<PipeRuntime>> {
                // The server receives ownership of the runtime, and the fixture keeps a plain
                // pointer to reach it. That pointer must not be used once the server has let the
                // runtime go.
                auto runtime = std::make_unique<FakePipeRuntime>(acceptor);
                runtime->complete_writes(true);
                // Read while the endpoint opens, so a test has to set run_failure before it calls
                // start_pipe_server().
                if (run_failure) runtime->fail_run_with(*run_failure);
                this->runtime = runtime.get();
                return runtime;
            },
            .notify_host = [this] { ++notified; },
            .log =
                [this](std::string_view line) {
                    // A line may be logged on the serving thread while the test reads the list, so
                    // both sides take the mutex.
                    const std::scoped_lock lock(mutex);
                    logged.emplace_back(line);
                },
        };
    }
    std::vector<std::string> log_lines() {
        // Returns a copy made under the lock, so the caller can compare it while the server goes
        // on logging.
        const std::scoped_lock lock(mutex);
        return logged;
    }

    std::optional<std::string> run_failure;
    FakePipeRuntime* runtime = nullptr;
    // Atomic because the callback that counts can run on the serving thread while the test reads
    // the number.
    std::atomic<int> notified{0};
    std::mutex mutex;
    std::vector<std::string> logged;
};

TEST_F(PipeServerTest, ServesClientsOnItsNamedThreadUntilStopped) {
    Result<std::unique_ptr<PipeServer>> server = start_pipe_server(config());
    ASSERT_TRUE(server) << server.error().text;
    EXPECT_TRUE((*server)->running());

    std::shared_ptr<FakePipeLink> link;
    std::string thread;
    // The lambda fills locals by reference that are read right afterwards, which relies on the
    // call returning only when the lambda has run.
    ASSERT_TRUE(runtime->on_serving_thread([&] {
        thread = current_thread_name();
        link = runtime->connect();
        link->send(
            "{\"command\":\"hello\",\"protocol\":1,\"name\":\"Notes\"}\n{\"command\":\"start\",\"id\":\"1\"}"
            "\n");
    }));
    EXPECT_EQ(thread, "orlato-api");
    EXPECT_EQ((*server)->client_names(), (std::vector<std::string>{"Notes"}));
    // Two lines were sent but one request counted: the hello names the client and leaves nothing
    // for the host to take.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ((*server)->take_request(),
              (PipeRequest{.client = 1, .id = "1", .command = PipeCommand::Start}));

    // From this (the host's) thread: posted to the serving thread.
    (*server)->broadcast(PipeStateEvent{.listening = true, .mode = DictationMode::Type, .id = "1"});
    (*server)->send_error(1, PipeErrorCode::Busy, "Orlato is listening already", "2");
    std::vector<std::string> lines;
    // Delivery happens on the other thread, so this asks up to 200 times until the greeting, the
    // state and the error have arrived. The size is asserted afterwards, before the lines are
    // indexed.
    for (int i = 0; i < 200 && lines.size() < 3; ++i) {
        ASSERT_TRUE(runtime->on_serving_thread([&] { lines = link->lines(); }));
    }
    ASSERT_EQ(lines.size(), 3u);
    // The text is compared exactly, so the alphabetical order of the keys is part of what is
    // expected.
    EXPECT_EQ(lines[1], R"({"event":"state","id":"1","mode":"type","state":"listening"})");
    EXPECT_EQ(lines[2],
              R"({"code":"busy","event":"error","id":"2","message":"Orlato is listening already"})");

    (*server)->stop_pipe_server();
    EXPECT_FALSE((*server)->running());
    EXPECT_TRUE(link->ended());
    EXPECT_TRUE((*server)->client_names().empty());
    (*server)->broadcast(PipeStateEvent{});  // nothing serves it any more
    (*server)->stop_pipe_server();
    // A stop that the host asked for is no failure and logs nothing, even when asked for twice.
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(PipeServerTest, AnEndpointThatFailsIsLoggedAsStopped) {
    run_failure = "the pipe could not be created";
    Result<std::unique_ptr<PipeServer>> server = start_pipe_server(config());
    // Opening worked, so the start succeeds. The failure comes later, from running the endpoint,
    // and shows only in running() and the log.
    ASSERT_TRUE(server);
    // Waits for the serving thread to give up, at most 1000 times 5 ms, about five seconds.
    for (int i = 0; i < 1000 && (*server)->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE((*server)->running());
    (*server)->stop_pipe_server();
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"the local API stopped: the pipe could not be created"}));
}

TEST_F(PipeServerTest, AnEndpointThatCannotOpenGivesTheReason) {
    PipeServerConfig failing = config();
    failing.open = [](PipeAcceptor&) -> Result<std::unique_ptr<PipeRuntime>> {
        return fail("XDG_RUNTIME_DIR is not set");
    };
    Result<std::unique_ptr<PipeServer>> server = start_pipe_server(std::move(failing));
    ASSERT_FALSE(server);
    // The reason from open reaches the caller word for word, without the "stopped" prefix that a
    // failure while running gets in the log.
    EXPECT_EQ(server.error().text, "XDG_RUNTIME_DIR is not set");
}

TEST_F(PipeServerTest, HostCallsFromManyThreadsDoNotRace) {
    Result<std::unique_ptr<PipeServer>> server = start_pipe_server(config());
    ASSERT_TRUE(server);
    std::shared_ptr<FakePipeLink> link;
    ASSERT_TRUE(runtime->on_serving_thread([&] { link = runtime->connect(); }));
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. It
        // makes the texts distinct: thread 3 in round 199 sends "3199".
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                (*server)->broadcast(
                    PipeDictationEvent{.text = std::to_string(t * 1000 + i), .id = std::nullopt});
                (*server)->send_error(1, PipeErrorCode::Busy, "busy", std::nullopt);
                (void)(*server)->client_names();
                (void)(*server)->take_request();
            }
        });
    }
    // The host threads also take requests, so they must be finished before the client sends its
    // stop, or one of them could take it first.
    for (std::thread& host : hosts) host.join();
    ASSERT_TRUE(runtime->on_serving_thread([&] { link->send("{\"command\":\"stop\"}\n"); }));
    EXPECT_EQ((*server)->take_request(),
              (PipeRequest{.client = 1, .id = std::nullopt, .command = PipeCommand::Stop}));
    (*server)->stop_pipe_server();
    // Asks only for something beyond the greeting, not for all 1600 messages that the threads
    // sent.
    EXPECT_GT(link->lines().size(), 1u);
}

}  // namespace
}  // namespace orlato
