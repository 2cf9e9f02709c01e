// The engine runner with real child processes: our stand-in server
// (tests/programs/engine_server) started, used, suspended, restarted and
// stopped through LocalEngine, on Linux and under Wine.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/audio/wav.h"
#include "core/engine/device_choice.h"
#include "core/engine/engine_call.h"
#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"
#include "support/engine_server_support.h"
#include "platform/network.h"
#include "support/eventually.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using test::process_exists;
using test::set_variable;
using test::unset_variable;

using testing_support::eventually;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class EngineRunner : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        m_folder = std::filesystem::temp_directory_path() /
                   ("orlato-engine-test-" + std::to_string(test::current_process_id()) + "-" +
                    std::to_string(counter++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        reset_device_cache();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path script(const json& contents) {
        auto path = m_folder / "model.json";
        std::ofstream(path, std::ios::binary) << contents.dump();
        return path;
    }

    LocalEngineConfig config(const json& contents, bool llama = false) {
        LocalEngineConfig c;
        c.program = server_program();
        c.model = script(contents);
        if (llama) c.mmproj = m_folder / "mmproj.gguf";
        c.name = "Test Model";
        c.timings.ready_limit = 10s;
        c.timings.ready_poll = 20ms;
        return c;
    }

    json start_record() { return json::parse(read_text(m_folder / "model.json.start"), nullptr, false); }

    std::vector<json> requests() {
        std::vector<json> lines;
        std::ifstream file(m_folder / "model.json.requests", std::ios::binary);
        std::string line;
        while (std::getline(file, line)) lines.push_back(json::parse(line, nullptr, false));
        return lines;
    }

    std::filesystem::path m_folder;
};

Result<HttpReply> transcribe(const EngineConnection& connection, const std::string& wav,
                             std::chrono::milliseconds limit = 10s) {
    const FormFields fields = {{"response_format", "verbose_json"}, {"temperature", "0.0"}, {"language", "auto"}};
    auto call = connection.key ? llama_call(fields, wav, *connection.key) : whisper_call(fields, wav);
    return engine_request(connection.address, call.request_line, call.headers, call.body, limit);
}

TEST_F(EngineRunner, StartsWhisperServerAndTranscribesTheFormByteForByte) {
    json reply = {{"text", " hello there"},
                  {"language", "english"},
                  {"language_probabilities", {{"en", 0.9}}},
                  {"segments", {{{"text", " hello there"}, {"no_speech_prob", 0.01}, {"avg_logprob", -0.2}}}}};
    auto engine = std::make_shared<LocalEngine>(config({{"replies", {{{"body", reply}}}}}));
    auto connection = engine->ensure_running(EngineUse::Request);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    EXPECT_FALSE(connection->key.has_value());

    std::vector<std::int16_t> samples = {0, 1, -1, 13, 10, 32767, -32768};
    const std::string wav = wav_file_bytes(samples, 16000);
    auto answer = transcribe(*connection, wav);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(json::parse(answer->body), reply);

    auto start = start_record();
    const std::vector<std::string> arguments = {
        "-m", (m_folder / "model.json").string(), "--host", "127.0.0.1", "--port",
        std::to_string(connection->address.port), "-t", std::to_string(server_threads()), "-ng"};
    EXPECT_EQ(start["arguments"], json(arguments));
    EXPECT_EQ(std::filesystem::path(start["working_folder"].get<std::string>()), server_program().parent_path());

    auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["target"], "/inference");
    const json expected_fields = json::array({
        {{"name", "response_format"}, {"filename", ""}, {"content_type", ""}, {"data_hex", hex("verbose_json")}},
        {{"name", "temperature"}, {"filename", ""}, {"content_type", ""}, {"data_hex", hex("0.0")}},
        {{"name", "language"}, {"filename", ""}, {"content_type", ""}, {"data_hex", hex("auto")}},
        {{"name", "file"}, {"filename", "audio.wav"}, {"content_type", "audio/wav"}, {"data_hex", hex(wav)}},
    });
    EXPECT_EQ(seen[0]["fields"], expected_fields);
    EXPECT_EQ(seen[0]["headers"][0], json({"Host", "127.0.0.1:" + std::to_string(connection->address.port)}));
    EXPECT_NE(seen[0]["headers"].dump().find("[\"Connection\",\"close\"]"), std::string::npos);
}

TEST_F(EngineRunner, StartsLlamaServerWithItsOwnKeyAndCleanedEnvironment) {
    set_variable("LLAMA_ARG_HOST", "0.0.0.0");
    set_variable("llama_api_key", "inherited");
    auto engine = std::make_shared<LocalEngine>(
        config({{"health_ready_after_ms", 300}, {"replies", {{{"stream", {"language English<asr_text>", "Hi", " all"}}}}}},
               true));
    auto connection = engine->ensure_running(EngineUse::Prepare);
    unset_variable("LLAMA_ARG_HOST");
    unset_variable("llama_api_key");
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    ASSERT_TRUE(connection->key.has_value());
    EXPECT_EQ(connection->key->size(), 32u);
    EXPECT_EQ(connection->key->find_first_not_of("0123456789abcdef"), std::string::npos);

    auto start = start_record();
    const std::vector<std::string> arguments = {
        "-m",       (m_folder / "model.json").string(), "--host",     "127.0.0.1", "--port",
        std::to_string(connection->address.port),       "-t",         std::to_string(server_threads()),
        "--mmproj", (m_folder / "mmproj.gguf").string(), "--no-webui", "-np",       "1",
        "--device", "none"};
    EXPECT_EQ(start["arguments"], json(arguments));
    EXPECT_EQ(start["llama_variables"], json({{"LLAMA_API_KEY", *connection->key}}));

    // A streamed answer arrives chunked; the client hands back the data lines.
    const std::string body = R"({"messages":[],"stream":true})";
    auto answer = engine_request(connection->address, "POST /v1/chat/completions",
                                 "Content-Type: application/json\r\nAuthorization: Bearer " + *connection->key + "\r\n",
                                 body, 10s);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body,
              "data: {\"choices\":[{\"delta\":{\"content\":\"language English<asr_text>\"},\"index\":0}]}\n\n"
              "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"},\"index\":0}]}\n\n"
              "data: {\"choices\":[{\"delta\":{\"content\":\" all\"},\"index\":0}]}\n\n"
              "data: [DONE]\n\n");

    // The health checks carried the key; a wrong key is refused.
    auto seen = requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0]["target"], "/health");
    auto refused = engine_request(connection->address, "GET /health", "Authorization: Bearer 0\r\n", "", 10s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 401);
}

#if defined(ORLATO_SPHINX_PROGRAM) && defined(ORLATO_SPEECH_SAMPLE)
// Our pocketsphinx server lets in only the key of its start: the runner
// makes a new one each time and the recognizer's requests carry it.
TEST_F(EngineRunner, StartsOrlatoSphinxWithAFreshKeyThatTheRecognizerSends) {
    const std::filesystem::path model = "/usr/share/pocketsphinx/model/en-us";
    if (!std::filesystem::is_directory(model)) GTEST_SKIP() << "the pocketsphinx English model is not installed";
    set_variable("ORLATO_SPHINX_KEY", "inherited");
    LocalEngineConfig c;
    c.program = ORLATO_SPHINX_PROGRAM;
    c.model = model;
    c.name = "Pocketsphinx English";
    c.sphinx = true;
    c.own_models = m_folder;
    c.timings.ready_limit = 30s;
    c.timings.ready_poll = 20ms;
    std::string first_key;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        auto engine = std::make_shared<LocalEngine>(c);
        auto connection = engine->ensure_running(EngineUse::Request);
        ASSERT_TRUE(connection.has_value()) << connection.error().text;
        ASSERT_TRUE(connection->key.has_value());
        EXPECT_EQ(connection->key->size(), 32u);
        EXPECT_EQ(connection->key->find_first_not_of("0123456789abcdef"), std::string::npos);
        if (start == 0) {
            first_key = *connection->key;
        } else {
            EXPECT_NE(*connection->key, first_key);
        }

        auto answer = exchange_with(engine)->transcribe({{"response_format", "verbose_json"}, {"language", "en"}},
                                                        read_text(ORLATO_SPEECH_SAMPLE));
        ASSERT_TRUE(answer.has_value()) << answer.error().text;
        EXPECT_NE((*answer)["text"].get<std::string>().find("window"), std::string::npos) << answer->dump();

        // Without it, or with the inherited one, nothing is answered.
        for (std::string header : {std::string(), std::string("Authorization: Bearer inherited\r\n")}) {
            auto refused = engine_request(connection->address, "GET /health", header, "", 10s);
            ASSERT_TRUE(refused.has_value()) << refused.error().text;
            EXPECT_EQ(refused->status, 401);
        }
    }
    unset_variable("ORLATO_SPHINX_KEY");
}
#endif

TEST_F(EngineRunner, WhisperOnTheGraphicsCardProbesDevicesWarmsUpAndReadsErrorOutput) {
    const auto devices = m_folder / "devices.txt";
    std::ofstream(devices) << "usage: whisper-server [options]\n"
                              "ggml_vulkan: 0 = Intel(R) UHD Graphics | uma: 1 | fp16: 1\n"
                              "ggml_vulkan: 1 = Big Card | uma: 0 | fp16: 1\n";
    set_variable("ORLATO_TEST_ENGINE_DEVICES", devices.string());
    auto c = config({{"stderr_lines", {"whisper_init_from_file: loading", "whisper_backend_init_gpu: no GPU found"}}});
    c.use_gpu = true;
    testing::internal::CaptureStderr();
    {
        auto engine = std::make_shared<LocalEngine>(c);
        auto connection = engine->ensure_running(EngineUse::Prepare);
        unset_variable("ORLATO_TEST_ENGINE_DEVICES");
        ASSERT_TRUE(connection.has_value()) << connection.error().text;
        auto start = start_record();
        auto arguments = start["arguments"];
        ASSERT_GE(arguments.size(), 2u);
        // The adapter of this machine, if any, names no device here.
        EXPECT_EQ(arguments[arguments.size() - 2], "-dev");
        EXPECT_EQ(arguments.back(), "1");

        auto seen = requests();
        ASSERT_EQ(seen.size(), 1u);  // the warm-up
        const std::string silence = wav_file_bytes(std::vector<std::int16_t>(8000, 0), 16000);
        ASSERT_EQ(seen[0]["fields"].size(), 4u);
        EXPECT_EQ(seen[0]["fields"][0]["data_hex"], hex("json"));
        EXPECT_EQ(seen[0]["fields"][2]["data_hex"], hex("en"));
        EXPECT_EQ(seen[0]["fields"][3]["data_hex"], hex(silence));
        std::this_thread::sleep_for(200ms);
    }
    auto logged = testing::internal::GetCapturedStderr();
    const std::string message = server_program().string() + " cannot use the graphics card; the model runs on the processor";
    EXPECT_NE(logged.find(message), std::string::npos) << logged;
    EXPECT_EQ(logged.find(message), logged.rfind(message)) << logged;
}

TEST_F(EngineRunner, ReportsEveryFailedStartWithTheModelName) {
    struct Case {
        const char* what;
        json script;
        std::filesystem::path program;
        std::string reason;
    };
    // The system's own text: Wine words it differently from Windows.
    const std::string missing = test::missing_file_reason();
    const Case cases[] = {
        {"exits while loading", {{"exit_while_loading", {{"delay_ms", 100}, {"status", 3}}}}, {},
         "it stopped while loading the model (3)"},
        {"never listens", {{"never_listen", true}}, {}, "loading the model took too long"},
        {"missing program", json::object(), m_folder / "no-such-server", missing},
    };
    for (const auto& c : cases) {
        auto cfg = config(c.script);
        cfg.timings.ready_limit = 600ms;
        if (!c.program.empty()) cfg.program = c.program;
        auto engine = std::make_shared<LocalEngine>(cfg);
        auto connection = engine->ensure_running(EngineUse::Request);
        ASSERT_FALSE(connection.has_value()) << c.what;
        EXPECT_EQ(connection.error().kind, ErrorKind::Transcription) << c.what;
        EXPECT_EQ(connection.error().text, "starting the engine for Test Model failed: " + c.reason) << c.what;
        EXPECT_FALSE(engine->server_pid().has_value()) << c.what;
        if (c.script.contains("never_listen")) {
            auto pid = start_record()["pid"].get<std::uint32_t>();
            EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "the slow server was left running";
        }
    }
}

// Another program may bind the chosen port before the server does; a
// connection there must not count as the server being ready.
TEST_F(EngineRunner, GivesUpAPortThatAnotherProgramTookForANewOneOnce) {
    {
        auto engine = std::make_shared<LocalEngine>(config(json::object()));
        auto connection = engine->ensure_running(EngineUse::Prepare);
        ASSERT_TRUE(connection.has_value()) << connection.error().text;
        const PortListener own = port_listener(connection->address.port, *engine->server_pid());
        if (own == PortListener::Unknown) GTEST_SKIP() << "this system names no port's owner (Wine)";
        ASSERT_EQ(own, PortListener::Process);
    }
    struct Case {
        const char* what;
        int taken_starts;
        bool starts;
    };
    const Case cases[] = {{"taken at the first start", 1, true}, {"taken at both starts", 2, false}};
    for (const auto& c : cases) {
        std::filesystem::remove(m_folder / "model.json.squatter");
        testing::internal::CaptureStderr();
        auto engine = std::make_shared<LocalEngine>(config({{"port_taken", c.taken_starts}}));
        auto connection = engine->ensure_running(EngineUse::Request);
        const std::string logged = testing::internal::GetCapturedStderr();
        std::vector<std::uint32_t> squatters;
        std::ifstream file(m_folder / "model.json.squatter");
        for (std::uint32_t pid = 0; file >> pid;) squatters.push_back(pid);
        for (std::uint32_t pid : squatters) kill_from_outside(pid);

        EXPECT_EQ(squatters.size(), static_cast<std::size_t>(c.taken_starts)) << c.what;
        EXPECT_NE(logged.find("another program took the local engine's port; starting it on another one"),
                  std::string::npos)
            << c.what << ": " << logged;
        if (c.starts) {
            ASSERT_TRUE(connection.has_value()) << c.what << ": " << connection.error().text;
            EXPECT_EQ(port_listener(connection->address.port, *engine->server_pid()), PortListener::Process)
                << c.what;
        } else {
            ASSERT_FALSE(connection.has_value()) << c.what;
            EXPECT_EQ(connection.error().text, "starting the engine for Test Model failed: another program took its port")
                << c.what;
            EXPECT_FALSE(engine->server_pid().has_value()) << c.what;
        }
    }
}

TEST_F(EngineRunner, RestartsAServerKilledFromOutside) {
    auto engine = std::make_shared<LocalEngine>(config(json::object()));
    ASSERT_TRUE(engine->ensure_running(EngineUse::Prepare).has_value());
    auto first = *engine->server_pid();
    kill_from_outside(first);

    testing::internal::CaptureStderr();
    auto connection = engine->ensure_running(EngineUse::Request);
    auto logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    EXPECT_NE(logged.find("the local engine had stopped; starting it again"), std::string::npos) << logged;
    EXPECT_NE(*engine->server_pid(), first);
    EXPECT_FALSE(process_exists(first));
    auto answer = transcribe(*connection, wav_file_bytes(std::vector<std::int16_t>(160, 0), 16000));
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
}

TEST_F(EngineRunner, SuspendsWhenIdleAndResumesForTheNextRequest) {
    auto c = config(json::object());
    c.timings.suspend_after = 300ms;
    c.timings.busy_retry = 100ms;
    auto engine = std::make_shared<LocalEngine>(c);
    auto connection = engine->ensure_running(EngineUse::Request);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    const std::string wav = wav_file_bytes(std::vector<std::int16_t>(160, 0), 16000);
    ASSERT_TRUE(transcribe(*connection, wav).has_value());
    engine->mark_used();

    // While a client holds a connection open, nothing is suspended.
    {
        auto held = connect_loopback(connection->address.port, 1s);
        ASSERT_TRUE(held.has_value()) << held.error().text;
        std::this_thread::sleep_for(900ms);
        // Wine 8's TCP table names no owning process for a server's
        // connections, so there the connection cannot hold the suspension off.
        if (!test::running_under_wine()) {
            EXPECT_FALSE(engine->is_suspended());
        }
    }
    ASSERT_TRUE(eventually([&] { return engine->is_suspended(); }));
    // Where the system shows a stopped state (Linux), the server has it.
    EXPECT_NE(test::process_is_stopped(*engine->server_pid()), std::optional<bool>(false));

    auto again = engine->ensure_running(EngineUse::Request);
    ASSERT_TRUE(again.has_value()) << again.error().text;
    EXPECT_EQ(again->address.port, connection->address.port);
    EXPECT_FALSE(engine->is_suspended());
    auto answer = transcribe(*again, wav, 3s);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
}

TEST_F(EngineRunner, StopsAfterTheIdleLimitAndWhenDropped) {
    auto c = config(json::object());
    c.timings.suspend_after = 100ms;
    c.timings.stop_after = 700ms;
    auto engine = std::make_shared<LocalEngine>(c);
    ASSERT_TRUE(engine->ensure_running(EngineUse::Prepare).has_value());
    auto pid = *engine->server_pid();
    ASSERT_TRUE(eventually([&] { return !engine->server_pid().has_value(); }));
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "stopped, but not ended and reaped";

    // The next use starts a new server; dropping the engine ends it.
    ASSERT_TRUE(engine->ensure_running(EngineUse::Request).has_value());
    pid = *engine->server_pid();
    EXPECT_TRUE(process_exists(pid));
    engine.reset();
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); }, 2s));
}

// The same start and transcription against real servers, when installed with
// a model to load (ORLATO_TEST_WHISPER_MODEL).
TEST(EngineRunnerRealServers, StartsWhisperServerFromThePath) {
    const char* model = std::getenv("ORLATO_TEST_WHISPER_MODEL");
    const std::filesystem::path program = test::find_on_path("whisper-server");
    if (program.empty()) GTEST_SKIP() << "whisper-server is not on the PATH";
    if (model == nullptr) GTEST_SKIP() << "ORLATO_TEST_WHISPER_MODEL names no model for whisper-server";
    LocalEngineConfig c;
    c.program = program;
    c.model = model;
    c.name = "Real Whisper";
    auto engine = std::make_shared<LocalEngine>(c);
    auto connection = engine->ensure_running(EngineUse::Request);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto answer = transcribe(*connection, wav_file_bytes(std::vector<std::int16_t>(16000, 0), 16000), 60s);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
}

}  // namespace
}  // namespace orlato
