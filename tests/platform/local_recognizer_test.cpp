// The local recognizer end to end with a real child process: our stand-in
// speech server (tests/programs/engine_server) run by LocalEngine, reached
// over loopback HTTP, with audio cut at real pauses. On Linux and under Wine.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/local_provider.h"
#include "support/engine_server_support.h"
#include "support/local_dictation.h"
#include "support/speech_audio.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using testing_support::Dictation;
using testing_support::silent_seconds;
using testing_support::stretch;
using testing_support::steady_tone;

using namespace std::chrono_literals;
using nlohmann::json;

// Drives a speech provider against a scripted server process and checks both the text that comes
// out and the HTTP requests that went in. A test hands provider() a JSON script, feeds audio
// through a Dictation, and compares its finals; requests() then reads back what the server
// recorded beside the script. The script travels as the engine's model file, so the server finds
// it without any other channel. provider() has to run before requests() or any use of m_engine,
// because it sets the script path and builds the engine.
class LocalRecognizer : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-local-recognizer-");
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        // The provider's exchange was made from the engine, so the provider is let go first, then
        // the engine, and only then the folder that the server works in. A failed removal is
        // ignored so that leftovers do not fail a test.
        m_provider.reset();
        m_engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Starts nothing yet: the provider's first dictation starts the server.
    SpeechProvider& provider(const json& script) {
        m_script = m_folder / "script.json";
        // The stream is a temporary, closed at the end of this statement, so the whole script is
        // on disk before a server can be started to read it.
        std::ofstream(m_script, std::ios::binary) << script.dump();
        LocalEngineConfig config;
        config.program = server_program();
        config.model = m_script;
        config.name = "Test model";
        m_engine = std::make_shared<LocalEngine>(config);
        m_provider = local_provider(exchange_with(m_engine));
        return *m_provider;
    }

    // The requests the server received, one JSON object each.
    std::vector<json> requests() const {
        std::vector<json> out;
        // The server's record sits next to the script under the same name plus ".requests". If it
        // does not exist, the loop reads nothing and the result is empty, so tests check the size
        // before indexing.
        std::ifstream file(m_script.string() + ".requests", std::ios::binary);
        for (std::string line; std::getline(file, line);) out.push_back(json::parse(line));
        return out;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_script;
    std::shared_ptr<LocalEngine> m_engine;
    std::shared_ptr<SpeechProvider> m_provider;
};

// The double braces build an object with one key: reply({{"text", " One."}}) becomes {"body":
// {"text": " One."}}. A reply that needs a status as well is written out in full by its test.
json reply(json body) { return json{{"body", std::move(body)}}; }

// The recorded form fields other than the audio, as "name=value;" text.
std::string field_text(const json& request) {
    std::string out;
    for (const json& field : request["fields"]) {
        if (field["name"] == "file") continue;
        std::string value;
        const std::string hex = field["data_hex"];
        // Two hex digits make one byte, so "6a736f6e" turns into "json". The bound i + 1 keeps
        // substr from taking half a pair at the end.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) value += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        out += field["name"].get<std::string>() + "=" + value + ";";
    }
    return out;
}

// The audio part: named "file", "audio.wav", audio/wav, a WAV whose header
// lengths agree with its size. Returns its number of samples.
std::size_t check_audio_part(const json& request) {
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["target"], "/inference");
    // The audio is expected as the last form field, which is also why tests compare fields.back()
    // when they want the same audio in two requests.
    const json& last = request["fields"].back();
    EXPECT_EQ(last["name"], "file");
    EXPECT_EQ(last["filename"], "audio.wav");
    EXPECT_EQ(last["content_type"], "audio/wav");
    const std::string hex = last["data_hex"];
    EXPECT_TRUE(hex.starts_with("52494646")) << "RIFF";
    const std::size_t bytes = hex.size() / 2;
    auto u32_at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        // WAV lengths are little-endian, so the bytes are taken from the highest down, and a byte
        // offset is doubled to index the hex text. One second of audio is 32000 data bytes in a
        // 32044-byte file: offset 4 holds 24 7d 00 00, which is 0x7d24 = 32036, offset 40 holds
        // 32000, and the function returns 16000 samples.
        for (int i = 3; i >= 0; --i) value = value * 256 + std::stoul(hex.substr((offset + i) * 2, 2), nullptr, 16);
        return value;
    };
    EXPECT_EQ(u32_at(4), bytes - 8);
    EXPECT_EQ(u32_at(40), bytes - 44);
    return (bytes - 44) / 2;
}

TEST_F(LocalRecognizer, SettlesTheLanguageAfterTwoAgreeingChunks) {
    SpeechProvider& p = provider({{"replies", {reply({{"text", " One."}, {"language", "english"}}),
                                               reply({{"text", " Two."}, {"language", "english"}}),
                                               reply({{"text", " Three."}})}}});
    Dictation d(p, {"en-US", "de-DE"});
    ASSERT_TRUE(d.feed(stretch()));
    // Waiting for the first final before feeding more makes sure its text and language are known
    // when the second request is built; otherwise the prompt and language checked below would
    // depend on timing.
    ASSERT_TRUE(d.wait_for(1));
    ASSERT_TRUE(d.feed(stretch()));
    ASSERT_TRUE(d.wait_for(2));
    ASSERT_TRUE(d.feed(steady_tone(1.0)));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"One.", " Two.", " Three."}));

    const auto recorded = requests();
    ASSERT_EQ(recorded.size(), 3u);
    // While the language is open, the request asks for detection with language=auto and a verbose
    // reply that names what was heard. After two replies of "english", which fits en-US, the third
    // request fixes language=en and needs only plain json. The prompt carries the text so far,
    // with the first chunk's leading space gone.
    const std::string detect = "response_format=verbose_json;temperature=0.0;language=auto;no_language_probabilities=true;";
    EXPECT_EQ(field_text(recorded[0]), detect);
    EXPECT_EQ(field_text(recorded[1]), detect + "prompt=One.;");
    EXPECT_EQ(field_text(recorded[2]), "response_format=json;temperature=0.0;language=en;prompt=One. Two.;");
    for (const json& request : recorded) EXPECT_GE(check_audio_part(request), 16000u);
}

TEST_F(LocalRecognizer, AForeignLanguageOnAWhisperServerTakesAThirdRequest) {
    // Dutch is neither of the dictation's languages, so the first text is not used. The second
    // request leaves out no_language_probabilities to get the scores, where de at 0.9 beats en at
    // 0.01, and the third asks again in German. Only that third text becomes a final.
    SpeechProvider& p = provider(
        {{"replies", {reply({{"text", "Hallo world."}, {"language", "dutch"}}),
                      reply({{"text", "Hello world."}, {"language_probabilities", {{"en", 0.01}, {"de", 0.9}}}}),
                      reply({{"text", "Hallo Welt."}})}}});
    Dictation d(p, {"en-US", "de-DE"});
    ASSERT_TRUE(d.feed(steady_tone(2.0)));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"Hallo Welt."}));
    const auto recorded = requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(field_text(recorded[1]), "response_format=verbose_json;temperature=0.0;language=en;");
    EXPECT_EQ(field_text(recorded[2]), "response_format=json;temperature=0.0;language=de;");
    // All three carry the same audio.
    EXPECT_EQ(recorded[0]["fields"].back()["data_hex"], recorded[2]["fields"].back()["data_hex"]);
}

TEST_F(LocalRecognizer, AWeakChunkRepeatingTheTranscriptIsDropped) {
    // The second reply's words, "a fine day", already stand in the first reply. Two recorded
    // requests but one final show that the chunk was sent and its answer discarded, not that the
    // audio was skipped.
    SpeechProvider& p = provider({{"replies", {reply({{"text", "It is a fine day."}}),
                                               reply({{"text", "a fine day"}, {"language", "english"}})}}});
    Dictation d(p, {"en-US"});
    ASSERT_TRUE(d.feed(stretch()));
    ASSERT_TRUE(d.wait_for(1));
    // A faint murmur at the end: sent as a weak chunk and heard without a language.
    ASSERT_TRUE(d.feed(steady_tone(1.5, 200)));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"It is a fine day."}));
    const auto recorded = requests();
    ASSERT_EQ(recorded.size(), 2u);
    // No hint for a weak chunk.
    EXPECT_EQ(field_text(recorded[1]),
              "response_format=verbose_json;temperature=0.0;language=auto;no_language_probabilities=true;");
}

TEST_F(LocalRecognizer, AServerKilledFromOutsideIsStartedAgainForTheNextChunk) {
    SpeechProvider& p = provider({{"replies", {reply({{"text", "Once."}})}}});
    {
        Dictation d(p, {"en-US"});
        ASSERT_TRUE(d.feed(steady_tone(1.0)));
        ASSERT_TRUE(d.finish());
        EXPECT_EQ(d.finals, (std::vector<std::string>{"Once."}));
    }
    // The dictation above has ended, yet the server is expected to be running still: the engine
    // keeps it between dictations, which gives the test a process to kill.
    const auto first = m_engine->server_pid();
    ASSERT_TRUE(first.has_value());
    kill_from_outside(*first);
    Dictation d(p, {"en-US"});
    ASSERT_TRUE(d.feed(steady_tone(1.0)));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"Once."}));
    const auto second = m_engine->server_pid();
    ASSERT_TRUE(second.has_value());
    // A different process id proves a new start; the right text alone could also have come from
    // the old server.
    EXPECT_NE(*second, *first);
}

TEST_F(LocalRecognizer, AudioSpokenWhileTheServerStartsIsNotLost) {
    SpeechProvider& p = provider({{"listen_delay_ms", 1500}, {"replies", {reply({{"text", "Early words."}})}}});
    Dictation d(p, {"en-US"});
    // Spoken at once, while the server is still loading.
    auto audio = silent_seconds(0.5);
    // This makes 0.5 + 3 + 0.5 = 4 seconds, or 64000 samples at 16 kHz. The bounds below allow
    // 48000 to 56000, so the speech must be whole while at least half a second of the silence is
    // cut away.
    for (const auto& part : {steady_tone(3.0), silent_seconds(0.5)}) audio.insert(audio.end(), part.begin(), part.end());
    ASSERT_TRUE(d.feed(audio));
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(d.finals, (std::vector<std::string>{"Early words."}));
    const auto recorded = requests();
    ASSERT_EQ(recorded.size(), 1u);
    // All three seconds of speech arrived (with at most half a second of the silence around it).
    const std::size_t sent = check_audio_part(recorded[0]);
    EXPECT_GE(sent, 3u * 16000);
    EXPECT_LE(sent, 3u * 16000 + 8000);
}

TEST_F(LocalRecognizer, AFailedRequestEndsTheDictationWithTheServersReason) {
    // Written without reply() because it needs a status next to the body. The body's "error" text
    // is what must reappear at the end of the dictation's error message.
    SpeechProvider& p = provider({{"replies", {{{"status", 500}, {"body", {{"error", "failed to decode"}}}}}}});
    Dictation d(p, {"en-US"});
    ASSERT_TRUE(d.feed(steady_tone(1.0)));
    const Status status = d.finish();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), (Error{ErrorKind::Transcription, "the local engine failed: failed to decode"}));
}

}  // namespace
}  // namespace orlato
