// A speech server that stops answering, with real child processes: the
// loopback socket's deadlines, and a dictation whose server is frozen from
// outside in the middle of a chunk (SIGSTOP on Linux, every thread suspended
// on Windows). The stand-in server (tests/programs/engine_server) plays the
// engine; on Linux and under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/engine/engine_request.h"
#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/local_provider.h"
#include "core/stt/local/running_exchange.h"
#include "platform/network.h"
#include "support/engine_server_support.h"
#include "support/eventually.h"
#include "support/local_dictation.h"
#include "support/temp_name.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Dictation;
using testing_support::eventually;
using testing_support::steady_tone;
using testing_support::stretch;

using Clock = std::chrono::steady_clock;

// Drives a real child server into silence and checks that waits end on time. The fixture gives a
// test its own folder, which holds the script passed to the server as its model, the request
// record beside it and the program's log. engine() or provider() has to run first, because they
// write the script and set the path that request_count() and audio_sent() build on. Two tests use
// the loopback socket directly, one against a slow server and one against a frozen server; the
// other two dictate through the provider and compare the request record, the typed text and the
// log.
class EngineHang : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-engine-hang-");
        std::filesystem::create_directories(m_folder);
        set_log_folder(m_folder);
    }
    void TearDown() override {
        // The provider was built on the engine, so it goes first; both go before the folder with
        // the script and the records is deleted.
        m_provider.reset();
        m_engine.reset();
        set_log_folder(std::nullopt);
        // With an error code remove_all does not throw, so a file still held open cannot fail a
        // test that has already passed.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    LocalEngine& engine(const json& script, EngineTimings timings = {}) {
        m_script = m_folder / "script.json";
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before a server can be started on it.
        std::ofstream(m_script, std::ios::binary) << script.dump();
        LocalEngineConfig config;
        config.program = server_program();
        config.model = m_script;
        config.name = "Test model";
        config.timings = timings;
        // The returned reference refers to the object held here; a second call replaces it, and
        // TearDown lets it go.
        m_engine = std::make_shared<LocalEngine>(config);
        return *m_engine;
    }

    // A provider whose answers may take 1.5 seconds, whatever the chunk's
    // length, so that a hang shows quickly.
    SpeechProvider& provider(const json& script) {
        EngineTimings timings;
        timings.answer_base = 1500ms;
        timings.answer_per_audio = 0;
        engine(script, timings);
        // engine() has to come before this, since it sets the m_engine that the exchange is made
        // with.
        m_provider = local_provider(exchange_with(m_engine));
        return *m_provider;
    }

    // The record has one line for each request. A file that does not exist yet counts as 0, so a
    // test can poll this from the start.
    std::size_t request_count() const {
        std::ifstream file(m_script.string() + ".requests", std::ios::binary);
        std::size_t lines = 0;
        for (std::string line; std::getline(file, line);) ++lines;
        return lines;
    }

    std::vector<std::string> audio_sent() const {
        std::vector<std::string> out;
        std::ifstream file(m_script.string() + ".requests", std::ios::binary);
        // The audio is the last field of the form. It stays in hex, two characters to a byte,
        // which is enough for comparing two requests.
        for (std::string line; std::getline(file, line);) out.push_back(json::parse(line)["fields"].back()["data_hex"]);
        return out;
    }

    // The log's messages that concern the engine, without their time stamps.
    std::vector<std::string> engine_log() const {
        std::ifstream file(m_folder / "orlato.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            // Keeps what follows the first "] ", so that the tests can compare whole messages
            // without knowing the time.
            std::string message = line.substr(line.find("] ") + 2);
            if (message.find("local engine") != std::string::npos) lines.push_back(message);
        }
        return lines;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_script;
    std::shared_ptr<LocalEngine> m_engine;
    std::shared_ptr<SpeechProvider> m_provider;
};

TEST_F(EngineHang, ARequestEndsAtItsLimitWhenTheServerDoesNotAnswer) {
    LocalEngine& e = engine({{"replies", {{{"delay_ms", 30000}}}}});
    auto connection = e.ensure_running(EngineUse::Request);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    // The clock starts only once the server runs, so its start time does not count towards the
    // limit.
    const auto began = Clock::now();
    auto reply = send_engine_request(connection->address, "POST /inference", "", "", 300ms);
    const auto took = Clock::now() - began;
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().failure, RequestFailure::NoAnswer);
    EXPECT_EQ(reply.error().error.text, "it did not answer within 0.3 seconds");
    EXPECT_GE(took, 300ms);
    // The server would answer after 30 seconds, so a return within 3 can only come from the 300 ms
    // limit.
    EXPECT_LT(took, 3s);
}

TEST_F(EngineHang, ASendEndsAtItsLimitWhenTheServerTakesNothingIn) {
    LocalEngine& e = engine(json::object());
    auto connection = e.ensure_running(EngineUse::Request);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    // The freeze has to follow ensure_running, which needs a responsive server to succeed.
    stop_from_outside(*e.server_pid());
    // Far more than the system's buffers hold, so the send itself must wait.
    const std::string body(64u << 20, 'x');
    // Connecting still works, because the system completes the connection for a listening socket
    // without the frozen process taking part.
    auto socket = connect_loopback(connection->address.port, 1s);
    ASSERT_TRUE(socket.has_value()) << socket.error().text;
    const auto began = Clock::now();
    // The deadline is a point in time, taken after began. A send that waits for it has therefore
    // lasted at least 500 ms by the same clock.
    auto sent = (*socket)->send_all(body, Clock::now() + 500ms);
    const auto took = Clock::now() - began;
    ASSERT_FALSE(sent.has_value());
    EXPECT_TRUE(sent.error().timed_out) << sent.error().error.text;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 5s);
}

TEST_F(EngineHang, AServerFrozenMidChunkIsReplacedAndTheChunkStillTyped) {
    // The 300 ms delay leaves a gap between the request being recorded and its answer, and the
    // freeze below has to fall into it.
    SpeechProvider& p = provider({{"replies", {{{"delay_ms", 300}, {"body", {{"text", "Nothing is lost."}}}}}}});
    Dictation d(p, {"en-US"});
    ASSERT_TRUE(d.feed(stretch()));
    // The chunk went out at the pause: freeze the server while it works on it.
    ASSERT_TRUE(eventually([&] { return request_count() == 1; }));
    const auto frozen = m_engine->server_pid();
    ASSERT_TRUE(frozen.has_value());
    stop_from_outside(*frozen);

    ASSERT_TRUE(d.wait_for(1));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"Nothing is lost."}));
    const auto sent = audio_sent();
    ASSERT_EQ(sent.size(), 2u);
    // The second request must carry the same audio as the first, so nothing is cut off or added
    // when the chunk is sent again.
    EXPECT_EQ(sent[1], sent[0]);
    const auto fresh = m_engine->server_pid();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, *frozen);
    EXPECT_FALSE(test::process_exists(*frozen));
    const auto logged = engine_log();
    // The recorded audio is hex, so half its length is the size of the WAV: 2,000 characters stand
    // for 1,000 bytes.
    const std::vector<std::string> steps = {
        "the local engine did not answer within 1.5 seconds; restarting it",
        "the local engine was restarted; sending its " + seconds_text(wav_duration(sent[0].size() / 2)) + " of speech again",
        "the local engine answered after its restart"};
    // The search wants the three messages next to each other and in this order, but allows other
    // engine messages before and after them.
    EXPECT_NE(std::search(logged.begin(), logged.end(), steps.begin(), steps.end()), logged.end())
        << testing::PrintToString(logged);
}

TEST_F(EngineHang, AServerThatHangsAgainAfterItsRestartEndsTheDictationWithTheReason) {
    SpeechProvider& p = provider({{"replies", {{{"delay_ms", 60000}}}}});
    Dictation d(p, {"en-US"});
    ASSERT_TRUE(d.feed(steady_tone(1.0)));
    const auto began = Clock::now();
    const Status finished = d.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().kind, ErrorKind::Transcription);
    EXPECT_EQ(finished.error().full_text(),
              "transcription failed: the local engine failed: it did not answer within 1.5 seconds, not even after a "
              "restart");
    // Two limits and one start, not minutes.
    EXPECT_LT(Clock::now() - began, 15s);
    EXPECT_TRUE(d.finals.empty());
    // One request before the restart and one after it: a second hang must not lead to a third try.
    EXPECT_EQ(request_count(), 2u);
    const auto logged = engine_log();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "the local engine did not answer after its restart either");
}

}  // namespace
}  // namespace orlato
