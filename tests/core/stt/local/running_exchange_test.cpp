#include "core/stt/local/running_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using Reply = std::expected<HttpReply, EngineRequestError>;

Reply answered(int status, std::string body) { return HttpReply{status, std::move(body)}; }
Reply no_answer() {
    // The text engine_request gives; the exchange words its own.
    return std::unexpected(EngineRequestError{RequestFailure::NoAnswer, Error{ErrorKind::Other, "(no answer)"}});
}
Reply refused() {
    return std::unexpected(EngineRequestError{RequestFailure::Failed, Error{ErrorKind::Other, "Connection refused"}});
}

// An engine whose sends answer from a script, one reply per send. Each
// restart makes a new generation with a new key, as a new server has.
class ScriptedLink final : public EngineLink {
public:
    explicit ScriptedLink(bool llama = false) : m_llama(llama) {}

    bool is_llama() const override { return m_llama; }
    const EngineTimings& timings() const override { return m_timings; }
    Status prepare() override { return {}; }
    Result<EngineConnection> connect() override {
        steps.push_back("connect");
        return current();
    }
    Reply send(const EngineConnection& connection, const EngineCall& call, std::chrono::milliseconds limit) override {
        steps.push_back("send to " + std::to_string(connection.generation) + " within " + seconds_text(limit));
        calls.push_back(call);
        if (replies.empty()) return refused();
        Reply reply = std::move(replies.front());
        replies.pop_front();
        return reply;
    }
    Result<EngineConnection> restart(const EngineConnection& hung) override {
        steps.push_back("restart " + std::to_string(hung.generation));
        if (restart_error) return std::unexpected(*restart_error);
        ++m_generation;
        return current();
    }
    void mark_used() override { steps.push_back("used"); }

    std::deque<Reply> replies;
    std::optional<Error> restart_error;
    std::vector<std::string> steps;
    std::vector<EngineCall> calls;

private:
    EngineConnection current() const {
        EngineConnection c;
        c.address.port = 4000;
        c.generation = m_generation;
        if (m_llama) c.key = "key" + std::to_string(m_generation);
        return c;
    }

    bool m_llama;
    EngineTimings m_timings;
    std::uint64_t m_generation = 1;
};

// 1.5 seconds of speech: the product's limit is 20 s + 2 x 2 s.
const std::string k_wav = chunk_wav(std::vector<std::int16_t>(24000, 100));
const FormFields k_fields = {{"response_format", "json"}, {"temperature", "0.0"}, {"language", "en"}};

class RunningExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testing_support::unique_temp_path("orlato-running-exchange-");
        std::filesystem::create_directories(m_folder);
        set_log_folder(m_folder);
    }
    void TearDown() override {
        set_log_folder(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The messages of the log, without their time stamps.
    std::vector<std::string> logged() const {
        std::ifstream file(m_folder / "orlato.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line.substr(line.find("] ") + 2));
        return lines;
    }

    std::filesystem::path m_folder;
};

TEST_F(RunningExchangeTest, AHungServerIsRestartedAndTheSameAudioAnsweredOnce) {
    auto link = std::make_shared<ScriptedLink>();
    link->replies = {no_answer(), answered(200, R"({"text":" Still here."})")};
    auto reply = exchange_over(link)->transcribe(k_fields, k_wav);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ((*reply)["text"], " Still here.");
    EXPECT_EQ(link->steps, (std::vector<std::string>{"connect", "send to 1 within 24 seconds", "restart 1",
                                                     "send to 2 within 24 seconds", "used"}));
    ASSERT_EQ(link->calls.size(), 2u);
    EXPECT_EQ(link->calls[1].body, link->calls[0].body);
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "the local engine did not answer within 24 seconds; restarting it",
                            "the local engine was restarted; sending its 1.5 seconds of speech again",
                            "the local engine answered after its restart",
                        }));
}

TEST_F(RunningExchangeTest, ALlamaServerGetsTheRequestWithTheNewServersKey) {
    auto link = std::make_shared<ScriptedLink>(true);
    link->replies = {no_answer(),
                     answered(200, R"({"choices":[{"message":{"content":"language English<asr_text>Yes."}}]})")};
    auto reply = exchange_over(link)->transcribe(k_fields, k_wav);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ((*reply)["text"], "Yes.");
    ASSERT_EQ(link->calls.size(), 2u);
    EXPECT_NE(link->calls[0].headers.find("Bearer key1\r\n"), std::string::npos);
    EXPECT_NE(link->calls[1].headers.find("Bearer key2\r\n"), std::string::npos);
}

TEST_F(RunningExchangeTest, FailuresAfterAHangEndTheRequestWithTheWholeReason) {
    const struct {
        std::string name;
        std::deque<Reply> replies;
        std::optional<Error> restart_error;
        std::string shown;  // what the user reads
        std::string last_log;
    } cases[] = {
        {"no answer twice",
         {no_answer(), no_answer()},
         std::nullopt,
         "transcription failed: the local engine failed: it did not answer within 24 seconds, not even after a "
         "restart",
         "the local engine did not answer after its restart either"},
        {"the new server refuses",
         {no_answer(), refused()},
         std::nullopt,
         "transcription failed: the local engine failed: Connection refused",
         "the local engine failed after its restart: Connection refused"},
        {"the new server reports an error",
         {no_answer(), answered(500, R"({"error":"failed to decode"})")},
         std::nullopt,
         "transcription failed: the local engine failed: failed to decode",
         "the local engine answered after its restart"},
        {"the restart fails",
         {no_answer()},
         Error{ErrorKind::Transcription, "starting the engine for Test model failed: loading the model took too long"},
         "transcription failed: starting the engine for Test model failed: loading the model took too long",
         "restarting the local engine failed: starting the engine for Test model failed: loading the model took too "
         "long"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(m_folder / "orlato.log");
        auto link = std::make_shared<ScriptedLink>();
        link->replies = c.replies;
        link->restart_error = c.restart_error;
        auto reply = exchange_over(link)->transcribe(k_fields, k_wav);
        ASSERT_FALSE(reply.has_value()) << c.name;
        EXPECT_EQ(reply.error().kind, ErrorKind::Transcription) << c.name;
        EXPECT_EQ(reply.error().full_text(), c.shown) << c.name;
        ASSERT_FALSE(logged().empty()) << c.name;
        EXPECT_EQ(logged().front(), "the local engine did not answer within 24 seconds; restarting it") << c.name;
        EXPECT_EQ(logged().back(), c.last_log) << c.name;
        // One resend at most, and nothing counts as used.
        EXPECT_LE(link->calls.size(), 2u) << c.name;
        EXPECT_EQ(std::count(link->steps.begin(), link->steps.end(), "used"), 0) << c.name;
    }
}

TEST_F(RunningExchangeTest, OtherFailuresRestartNothing) {
    auto link = std::make_shared<ScriptedLink>();
    link->replies = {refused()};
    auto reply = exchange_over(link)->transcribe(k_fields, k_wav);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), (Error{ErrorKind::Transcription, "the local engine failed: Connection refused"}));
    EXPECT_EQ(link->steps, (std::vector<std::string>{"connect", "send to 1 within 24 seconds"}));
    EXPECT_TRUE(logged().empty());
}

TEST(AnswerLimit, IsTheBasePlusTwiceTheDurationInWholeSeconds) {
    const EngineTimings product;
    const struct {
        std::size_t wav_bytes;
        std::chrono::milliseconds limit;
    } cases[] = {
        {44, 20s},                   // no audio: the base alone
        {44 + 1, 22s},               // any part of a second counts whole
        {44 + 32000, 22s},           // one second
        {44 + 32001, 24s},
        {44 + 32000 * 120, 260s},    // a llama engine's two-minute chunk
        {0, 20s},                    // shorter than a header
    };
    for (const auto& c : cases) EXPECT_EQ(answer_limit(c.wav_bytes, product), c.limit) << c.wav_bytes;
    EngineTimings tests;
    tests.answer_base = 300ms;
    tests.answer_per_audio = 0;
    EXPECT_EQ(answer_limit(44 + 32000 * 30, tests), 300ms);
}

TEST(SecondsText, WritesWholeSecondsAndTenths) {
    const struct {
        std::chrono::milliseconds duration;
        std::string text;
    } cases[] = {{1000ms, "1 second"},   {26s, "26 seconds"},       {1500ms, "1.5 seconds"}, {999ms, "1 second"},
                 {300ms, "0.3 seconds"}, {1501ms, "1.6 seconds"},   {12300ms, "13 seconds"}, {0ms, "0 seconds"}};
    for (const auto& c : cases) EXPECT_EQ(seconds_text(c.duration), c.text) << c.duration.count();
}

}  // namespace
}  // namespace orlato
