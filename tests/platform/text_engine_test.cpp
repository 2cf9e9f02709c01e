// The text engine against the stand-in server as llama-server, started as a
// real child process: the processor and graphics-card starts with the
// fall-back, the loading percentage, restarts and giving up, the idle stop,
// and streamed rewrites through the real HTTP transport (the think section
// split across pieces, an answer that never ends, a wrong key).

#include "core/engine/text_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/engine/local_engine.h"
#include "core/rewrite/text_model_client.h"
#include "support/engine_server_support.h"
#include "support/eventually.h"
#include "support/temp_name.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::eventually;

// Takes a TextEngine through its whole life with real child processes: starting, choosing a
// device, loading, serving, restarting, failing and stopping. A test writes a JSON script with
// config(), hands the result to ensure(), which returns before the server is ready, and polls the
// engine's standing with becomes(). What the server saw is then read from the files it leaves
// beside the script. Engines are locals of the tests, so they are gone before TearDown() removes
// the folder.
class TextEngineTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-text-engine-");
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so a device list left set would reach the
        // servers of later tests.
        test::unset_variable("ORLATO_TEST_ENGINE_DEVICES");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // No adapter means a start on the processor. The name matters when a test uses two
    // configurations: the server's ".start" and ".requests" files are named after the script, so
    // different names keep their records apart.
    TextEngineConfig config(const json& script, std::optional<std::string> adapter = std::nullopt,
                            const std::string& name = "model.json") {
        const auto path = m_folder / name;
        std::ofstream(path, std::ios::binary) << script.dump();
        return TextEngineConfig{server_program(), path, std::move(adapter)};
    }

    // Call this before ensure(): the server gets its environment when it is started, so a later
    // change would not reach it.
    void list_devices(const std::string& listing) {
        const auto path = m_folder / "devices.txt";
        std::ofstream(path, std::ios::binary) << listing;
        test::set_variable("ORLATO_TEST_ENGINE_DEVICES", path.string());
    }

    // Describes the latest start with this script, since a restart replaces the record. A missing
    // or half-written file gives a discarded value and no exception.
    json start_record(const std::string& name = "model.json") {
        return json::parse(read_text(m_folder / (name + ".start")), nullptr, false);
    }

    static TextEngineTimings timings() {
        TextEngineTimings t;
        t.ready_poll = 20ms;
        t.ready_limit = 10s;
        // A server that ends sooner than this counts as a quick end, and those are what the engine
        // gives up on. It has to stay well above the 300 ms after which the scripted server quits
        // in the restart test.
        t.quick_end = 5s;
        return t;
    }

    // Compares the whole standing by polling, so it can miss one that passes quickly. Wait for
    // standings that last, such as Ready, Failed, or a loading percentage at which the script
    // holds the server.
    bool becomes(TextEngine& engine, const Standing& standing, std::chrono::milliseconds limit = 10s) {
        return eventually([&] { return engine.standing() == standing; }, limit);
    }

    std::filesystem::path m_folder;
};

TEST_F(TextEngineTest, StartsOnTheProcessorWithItsOwnKeyAndAnswersStreamedRewrites) {
    TextEngine engine(timings());
    // Joined, the pieces read "<think>plan</think>Tidy text." Both tags are cut across pieces, so
    // a filter that looked at one piece at a time would let part of the plan through.
    const json reply = {{"stream", {"<thi", "nk>plan</th", "ink>Tidy ", "text."}}};
    engine.ensure(config({{"replies", {reply}}}));
    // The first flag of Ready says the model runs on the graphics card, the second that the engine
    // fell back to the processor after the card failed.
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{false, false}})) << standing_name(engine.standing());

    const TextServerLook look = engine.look_for_server();
    ASSERT_EQ(look.kind, TextServerLook::Kind::Ready);
    const json record = start_record();
    // The key reaches the server through its environment; the full argument list compared below
    // has no place for it.
    const std::string key = record["llama_variables"].value("LLAMA_API_KEY", "");
    EXPECT_EQ(key, look.lease.key);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::vector<std::string> arguments = record["arguments"];
    const std::vector<std::string> expected = {"--model",    (m_folder / "model.json").string(),
                                               "--host",     "127.0.0.1",
                                               "--port",     std::to_string(look.lease.port),
                                               "--threads",  std::to_string(server_threads()),
                                               "--ctx-size", "16384",
                                               "--no-webui", "--parallel",
                                               "1",          "--jinja",
                                               "--device",   "none"};
    EXPECT_EQ(arguments, expected);

    const std::string base = "http://127.0.0.1:" + std::to_string(look.lease.port);
    const std::atomic<bool> cancel{false};
    std::string typed;
    const RewriteRequest request{RewriteKind::Clean, "um tidy text", "", {"en-US"}};
    Status asked = ask_text_server(system_http_transport(), {base, look.lease.key}, request, cancel,
                                   [&](std::string_view piece) { typed += piece; });
    ASSERT_TRUE(asked) << asked.error().text;
    EXPECT_EQ(typed, "Tidy text.");

    // Emptied so that the check at the end sees only what the refused request delivered.
    typed.clear();
    asked = ask_text_server(system_http_transport(), {base, std::string(32, '0')}, request, cancel,
                            [&](std::string_view piece) { typed += piece; });
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().text, k_text_server_refused);
    EXPECT_TRUE(typed.empty());

    engine.stop();
    EXPECT_EQ(engine.standing(), Standing{});
    EXPECT_EQ(engine.look_for_server().kind, TextServerLook::Kind::Stopped);
    // The process id was read before the stop, from the server's own record. The process may take
    // a moment to disappear, hence the polling.
    EXPECT_TRUE(eventually([&] { return !test::process_exists(record["pid"].get<std::uint32_t>()); }));
}

TEST_F(TextEngineTest, AnAnswerThatNeverEndsStopsWhenCancelled) {
    TextEngine engine(timings());
    engine.ensure(config({{"replies", {{{"stream", {"Going on"}}, {"endless", true}}}}}));
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{false, false}}));
    const TextServerLease lease = engine.look_for_server().lease;
    std::atomic<bool> cancel{false};
    std::string typed;
    const Status asked = ask_text_server(
        system_http_transport(), {"http://127.0.0.1:" + std::to_string(lease.port), lease.key},
        RewriteRequest{RewriteKind::Prompt, "go on", "", {}}, cancel, [&](std::string_view piece) {
            typed += piece;
            // "Going on" is 8 characters and " more" is 5, so the limit is passed at 8 + 3 * 5 =
            // 23. The check below needs just the first 18, and only as a prefix, since more may
            // have arrived by the time the cancel is seen. A cancel during the stream counts as
            // success and keeps the text.
            if (typed.size() > 20) cancel = true;
        });
    ASSERT_TRUE(asked) << asked.error().text;
    EXPECT_TRUE(typed.starts_with("Going on more more"));
}

TEST_F(TextEngineTest, FallsBackToTheProcessorWhenTheCardCannotRunTheModel) {
    // The first line is not a device and must be skipped. The adapter is given in lower case and
    // without the memory size, so the match has to ignore both differences.
    list_devices(
        "ggml_vulkan: Found 2 Vulkan devices:\nVulkan0: Intel UHD (shared)\nVulkan1: Radeon RX 7600 (8 "
        "GiB)\n");
    TextEngine engine(timings());
    engine.ensure(config({{"fail_on_device", {{"status", 3}}}}, "radeon rx 7600"));
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{false, true}})) << standing_name(engine.standing());
    // One start on the card, which exits with status 3, and one on the processor. The start record
    // is the second one's, so its last argument is "none".
    EXPECT_EQ(engine.starts(), 2u);
    const std::vector<std::string> arguments = start_record()["arguments"];
    EXPECT_EQ(arguments.back(), "none");
}

TEST_F(TextEngineTest, RunsOnTheAdaptersDeviceAndWarmsItUp) {
    list_devices("Vulkan0: Intel UHD (shared)\nVulkan1: Radeon RX 7600 (8 GiB)\n");
    TextEngine engine(timings());
    engine.ensure(config(json::object(), "Radeon RX 7600"));
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{true, false}})) << standing_name(engine.standing());
    const std::vector<std::string> arguments = start_record()["arguments"];
    ASSERT_GE(arguments.size(), 4u);
    // The adapter's name stands on the Vulkan1 line, so that device is passed and not the first in
    // the list.
    EXPECT_EQ(std::vector<std::string>(arguments.end() - 4, arguments.end()),
              (std::vector<std::string>{"--device", "Vulkan1", "--gpu-layers", "999"}));
    std::ifstream requests(m_folder / "model.json.requests");
    bool warmed = false;
    for (std::string line; std::getline(requests, line);) {
        const json request = json::parse(line, nullptr, false);
        if (request.value("target", "") != "/v1/chat/completions") continue;
        const json body = json::parse(request.value("body", ""), nullptr, false);
        // Assigned, not accumulated, so the last chat request in the file decides. Reading the
        // file right after Ready works because the engine stays in Loading until the warm-up is
        // answered.
        warmed = body.value("max_tokens", 0) == 4 &&
                 body["messages"][1]["content"].get<std::string>().size() == 1992;
    }
    EXPECT_TRUE(warmed);
}

TEST_F(TextEngineTest, AStopDuringTheWarmUpEndsTheServerAtOnce) {
    list_devices("Vulkan0: Radeon RX 7600 (8 GiB)\n");
    auto engine = std::make_unique<TextEngine>(timings());
    // The warm-up's answer is held back for 60 seconds. Finishing within 10 therefore shows that
    // stopping does not wait for it.
    engine->ensure(config({{"replies", {{{"delay_ms", 60000}}}}}, "Radeon RX 7600"));
    // The recorded request proves that the warm-up is under way; stopping any earlier would only
    // test a stop during loading.
    ASSERT_TRUE(eventually([&] {
        return read_text(m_folder / "model.json.requests").find("/v1/chat/completions") != std::string::npos;
    }));
    EXPECT_EQ(engine->standing(), (Standing{Standing::Loading{true, 0}}));
    const auto stopping = std::chrono::steady_clock::now();
    engine->stop();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
    // No polling here: once the engine is destroyed, its server must already be gone.
    EXPECT_FALSE(test::process_exists(start_record()["pid"].get<std::uint32_t>()));
}

TEST_F(TextEngineTest, ShowsHowMuchOfTheModelIsLoaded) {
    TextEngine engine(timings());
    // Sixty progress dots stand for 60 percent. never_listen keeps the server from becoming ready,
    // so the standing rests at that value long enough to be seen.
    engine.ensure(config({{"progress", {{"dots", 60}, {"delay_ms", 5}}}, {"never_listen", true}}));
    EXPECT_TRUE(becomes(engine, Standing{Standing::Loading{false, 60}})) << standing_name(engine.standing());
}

TEST_F(TextEngineTest, AServerThatDiesWhileLoadingFailsWithItsStatus) {
    TextEngine engine(timings());
    engine.ensure(config({{"exit_while_loading", {{"delay_ms", 100}, {"status", 7}}}}));
    EXPECT_TRUE(
        becomes(engine, Standing{Standing::Failed{
                            "The model on this PC could not be started: it stopped while loading (7)"}}));
    // The same configuration starts anew after a failure.
    engine.ensure(config({{"exit_while_loading", {{"delay_ms", 100}, {"status", 7}}}}));
    EXPECT_TRUE(eventually([&] { return engine.starts() == 2; }));
}

TEST_F(TextEngineTest, AModelThatDoesNotLoadLogsTheEnginesLastMessage) {
    // Set before the engine starts so that its messages land in the test's folder. The checks up
    // to the reset are EXPECTs, which do not leave the test early, so the log folder is always put
    // back.
    set_log_folder(m_folder);
    TextEngine engine(timings());
    // What llama-server writes about a model file it cannot read, and then
    // a blank line.
    const json script = {{"stderr_lines",
                          {"llama_model_loader: loaded meta data with 30 key-value pairs", "..........",
                           "llama_model_load: error loading model: unknown model architecture: 'gemma9'",
                           "srv    load_model: failed to load model, 'model.gguf'", "  "}},
                         {"exit_while_loading", {{"delay_ms", 50}, {"status", 1}}}};
    engine.ensure(config(script));
    EXPECT_TRUE(
        becomes(engine, Standing{Standing::Failed{
                            "The model on this PC could not be started: it stopped while loading (1)"}}));
    set_log_folder(std::nullopt);
    const std::string log = read_text(m_folder / "orlato.log");
    // The blank last line is passed over and the "srv" line before it is quoted. The newline in
    // the searched text makes sure that nothing follows the quote.
    EXPECT_NE(log.find("] the text model could not be loaded: it stopped while loading (1); the engine said: "
                       "srv    load_model: failed to load model, 'model.gguf'\n"),
              std::string::npos)
        << log;
    // engine.log keeps every message.
    EXPECT_NE(read_text(m_folder / "engine.log").find("unknown model architecture: 'gemma9'"),
              std::string::npos);
}

TEST_F(TextEngineTest, RestartsAServerThatEndsByItselfAndGivesUpOnTheThirdQuickEnd) {
    TextEngine engine(timings());
    // The server quits 300 ms after it is ready, well inside the 5 second limit for a quick end.
    // The first two ends lead to a restart and the third to Failed, which makes three starts and
    // no fourth. The longer limit leaves room for all three.
    engine.ensure(config({{"exit_after_ready_ms", 300}}));
    EXPECT_TRUE(becomes(engine, Standing{Standing::Failed{std::string(k_text_engine_keeps_stopping)}}, 20s))
        << standing_name(engine.standing());
    EXPECT_EQ(engine.starts(), 3u);
}

TEST_F(TextEngineTest, StartsOneServerPerConfigurationAndDropsAnOverruledStart) {
    TextEngine engine(timings());
    const TextEngineConfig slow = config({{"listen_delay_ms", 500}}, std::nullopt, "slow.json");
    engine.ensure(slow);
    // The repeated call must change nothing while the same configuration is loading; the count of
    // 2 further down is one start for slow and one for other.
    engine.ensure(slow);
    EXPECT_EQ(engine.standing(), (Standing{Standing::Loading{false, 0}}));
    // Without this wait the first server might be overruled before it had written its record, and
    // there would be no process id to check at the end.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(m_folder / "slow.json.start"); }));
    const TextEngineConfig other = config(json::object(), std::nullopt, "other.json");
    engine.ensure(other);
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{false, false}}));
    EXPECT_EQ(engine.starts(), 2u);
    // The overruled server is killed at once, but reaped only when its start's
    // thread next looks, which may come after the other server is ready.
    const auto slow_pid = start_record("slow.json")["pid"].get<std::uint32_t>();
    EXPECT_TRUE(eventually([&] { return !test::process_exists(slow_pid); })) << "the overruled server lives on";
    EXPECT_EQ(engine.server_pid(), start_record("other.json")["pid"].get<std::uint32_t>());
}

TEST_F(TextEngineTest, TheIdleWatchStopsAnUnusedServerAndEnds) {
    TextEngineTimings t = timings();
    // The watch looks at every 100 ms and stops a server left unused for 300 ms. It is started
    // once the server is ready, and the engine ends in the same empty standing that stop() leaves.
    t.idle_check = 100ms;
    t.idle_limit = 300ms;
    TextEngine engine(t);
    engine.ensure(config(json::object()));
    ASSERT_TRUE(becomes(engine, Standing{Standing::Ready{false, false}}));
    engine.start_idle_watch();
    EXPECT_TRUE(becomes(engine, Standing{}));
}

}  // namespace
}  // namespace orlato
