// The local rewriter over the text engine and the stand-in server as
// llama-server: it waits for a loading server, streams the answer, and
// words a cancelled wait, a failed start and a stop while waiting.

#include "core/rewrite/local_rewriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/rewrite/text_model_client.h"
#include "support/engine_server_support.h"
#include "support/eventually.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Checks how a rewriter behaves around a text server that is slow, never ready, failing or
// stopped, using a real child process that follows a JSON script. rewriter() writes the script and
// binds a LocalRewriter to the fixture's one engine; rewrite() runs a fixed request and gathers
// the streamed pieces. Since the engine is shared by the rewriters of a test, its start count runs
// on across them.
class LocalRewriterTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-local-rewrite-");
        std::filesystem::create_directories(m_folder);
        TextEngineTimings timings;
        timings.ready_poll = 20ms;
        timings.ready_limit = 10s;
        m_engine = std::make_unique<TextEngine>(timings);
    }
    void TearDown() override {
        // The engine goes before the folder, which holds the script that its server was started
        // with.
        m_engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    LocalRewriter rewriter(const json& script) {
        const auto path = m_folder / "model.json";
        std::ofstream(path, std::ios::binary) << script.dump();
        // The path is the same on each call, so a second rewriter in a test overwrites the first
        // one's script. The lambda below copies config, a local that is gone once this function
        // returns.
        const TextEngineConfig config{server_program(), path, std::nullopt};
        return LocalRewriter(
            *m_engine, system_http_transport(), [config]() -> Result<TextEngineConfig> { return config; },
            5ms);
    }

    Status rewrite(LocalRewriter& engine, std::string& typed, const std::atomic<bool>& cancel) {
        return engine.rewrite({RewriteKind::Clean, "so um this is it", "", {"en-US"}}, cancel,
                              [&](std::string_view piece) { typed += piece; });
    }

    std::filesystem::path m_folder;
    std::unique_ptr<TextEngine> m_engine;
};

TEST_F(LocalRewriterTest, WaitsForTheServerAndStreamsTheTidyText) {
    LocalRewriter engine =
        rewriter({{"health_ready_after_ms", 300}, {"replies", {{{"stream", {"So this ", "is it."}}}}}});
    engine.prepare();
    // prepare() returns while the server is still loading. The single start counted at the end
    // shows that rewrite() waited for this server and did not launch another.
    EXPECT_EQ(m_engine->standing(), (Standing{Standing::Loading{false, 0}}));
    const std::atomic<bool> cancel{false};
    std::string typed;
    const Status status = rewrite(engine, typed, cancel);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(typed, "So this is it.");
    EXPECT_EQ(m_engine->starts(), 1u);
}

TEST_F(LocalRewriterTest, CancellingWhileTheServerLoadsFailsAsNotReady) {
    LocalRewriter engine = rewriter({{"never_listen", true}});
    // Cancel is set before the call, and the server never listens, so the only way out is the
    // cancelled wait.
    const std::atomic<bool> cancel{true};
    std::string typed;
    const Status status = rewrite(engine, typed, cancel);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), (Error{ErrorKind::Other, std::string(k_text_server_not_ready)}));
}

TEST_F(LocalRewriterTest, ReportsAFailedStartAndAStopWhileWaiting) {
    LocalRewriter failing = rewriter({{"exit_while_loading", {{"status", 5}}}});
    const std::atomic<bool> cancel{false};
    std::string typed;
    Status status = rewrite(failing, typed, cancel);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, "The model on this PC could not be started: it stopped while loading (5)");

    LocalRewriter loading = rewriter({{"never_listen", true}});
    // rewrite() blocks until the stop, so the stop has to come from another thread. It waits for
    // start number 2, the failing rewriter having used number 1, so that it hits the second server
    // and not a moment before it exists.
    std::thread stopper([&] {
        testing_support::eventually([&] { return m_engine->starts() == 2; });
        m_engine->stop();
    });
    status = rewrite(loading, typed, cancel);
    // Joined before the next ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    stopper.join();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), (Error{ErrorKind::Other, std::string(k_text_server_stopped)}));
    EXPECT_TRUE(typed.empty());
}

}  // namespace
}  // namespace orlato
