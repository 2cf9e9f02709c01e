#include "core/stt/local/local_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/audio/wav.h"
#include "support/scripted_exchange.h"
#include "support/speech_audio.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

using testing_support::ScriptedExchange;
using testing_support::silent_seconds;
using testing_support::steady_tone;

std::vector<std::int16_t> operator+(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct StreamFixture {
    explicit StreamFixture(ExchangeKind kind = ExchangeKind::Whisper)
        : exchange(std::make_shared<ScriptedExchange>(kind)),
          shared(std::make_shared<LocalShared>()),
          workers(std::make_shared<WorkerKeeper>()) {}

    std::unique_ptr<RecognitionStream> start() {
        auto stream = start_chunked_stream(exchange, shared, {"en-US"}, "", workers);
        EXPECT_TRUE(stream.has_value());
        return std::move(*stream);
    }

    // Feeds in blocks of 1600 samples and collects the finals that come back.
    Status feed(RecognitionStream& stream, const std::vector<std::int16_t>& audio) {
        for (std::size_t at = 0; at < audio.size(); at += 1600) {
            const std::size_t count = std::min<std::size_t>(1600, audio.size() - at);
            auto event = stream.feed(std::span(audio).subspan(at, count));
            if (!event) return std::unexpected(event.error());
            if (*event) finals.push_back(**event);
        }
        return {};
    }

    Status finish(RecognitionStream& stream) {
        return stream.finish([this](const TranscriptEvent& event) -> Status {
            finals.push_back(event);
            return {};
        });
    }

    std::shared_ptr<ScriptedExchange> exchange;
    std::shared_ptr<LocalShared> shared;
    std::shared_ptr<WorkerKeeper> workers;
    std::vector<TranscriptEvent> finals;
};

std::vector<std::string> texts(const std::vector<TranscriptEvent>& events) {
    std::vector<std::string> out;
    for (const TranscriptEvent& event : events) {
        EXPECT_TRUE(event.is_final);
        out.push_back(event.text);
    }
    return out;
}

TEST(ChunkedStream, CutsAtPausesAndDeliversTheFinalsInOrder) {
    StreamFixture f;
    f.exchange->reply_text("First part.");
    f.exchange->reply_text("Second part.");
    auto stream = f.start();
    ASSERT_TRUE(f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0)));
    f.exchange->wait_for_requests(1);
    // Let the answer come back, then feed more: the next feed hands it over.
    while (f.finals.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(f.feed(*stream, silent_seconds(0.1)));
    }
    ASSERT_TRUE(f.feed(*stream, steady_tone(1.0)));
    ASSERT_TRUE(f.finish(*stream));
    EXPECT_EQ(texts(f.finals), (std::vector<std::string>{"First part.", " Second part."}));
    // The cut chunk is the speech plus 200 ms before the pause's end at most; the rest went last.
    EXPECT_EQ(f.exchange->requests().size(), 2u);
}

TEST(ChunkedStream, DoesNotCutWhileAChunkIsPendingOrTheServerIsSlow) {
    for (const bool slow : {false, true}) {
        StreamFixture f;
        f.exchange->reply_text("One.");
        f.exchange->reply_text("Two.");
        f.exchange->reply_text("Three.");
        auto stream = f.start();
        if (slow) {
            f.shared->last_latency_ms = 1501;
        } else {
            f.exchange->set_open(false);
            ASSERT_TRUE(f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0)));
            f.exchange->wait_for_requests(1);
        }
        // Two more stretches of speech with pauses: no further cut now.
        ASSERT_TRUE(f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0) + steady_tone(2.5) + silent_seconds(1.0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(f.exchange->requests().size(), slow ? 0u : 1u) << slow;
        f.exchange->set_open(true);
        ASSERT_TRUE(f.finish(*stream));
        // Everything held went in one last, longer chunk: nothing was lost.
        const auto sizes = f.exchange->wav_sizes();
        ASSERT_EQ(sizes.size(), slow ? 1u : 2u) << slow;
        EXPECT_GT(sizes.back(), 44u + 2 * 16000 * 6) << slow;
    }
}

TEST(ChunkedStream, LlamaWaitsForTwoMinutesBeforeCutting) {
    StreamFixture f(ExchangeKind::Llama);
    f.exchange->reply_text("Long.");
    f.exchange->reply_text("Rest.");
    auto stream = f.start();
    // 117 seconds of sentences with pauses between them.
    std::vector<std::int16_t> talk;
    for (int i = 0; i < 39; ++i) talk = talk + steady_tone(2.0) + silent_seconds(1.0);
    ASSERT_TRUE(f.feed(*stream, talk));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(f.exchange->requests().size(), 0u);
    // The pause that ends with 120 seconds held cuts.
    ASSERT_TRUE(f.feed(*stream, steady_tone(2.0) + silent_seconds(1.0)));
    f.exchange->wait_for_requests(1);
    ASSERT_TRUE(f.feed(*stream, steady_tone(1.0)));
    ASSERT_TRUE(f.finish(*stream));
    EXPECT_EQ(texts(f.finals), (std::vector<std::string>{"Long.", " Rest."}));
}

TEST(ChunkedStream, AFailedRequestEndsTheDictationWithItsError) {
    const Error expected{ErrorKind::Transcription, "the local engine failed: out of memory"};
    // Reported by a later feed...
    {
        StreamFixture f;
        f.exchange->reply_error("out of memory");
        auto stream = f.start();
        // The error may come back while the pause is still being fed.
        Status status = f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0));
        for (int i = 0; i < 2000 && status; ++i) {
            status = f.feed(*stream, silent_seconds(0.1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), expected);
    }
    // ...or by finish.
    {
        StreamFixture f;
        f.exchange->reply_error("out of memory");
        auto stream = f.start();
        f.exchange->set_open(false);  // the answer comes only once finish waits
        ASSERT_TRUE(f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0)));
        f.exchange->wait_for_requests(1);
        f.exchange->set_open(true);
        const Status status = f.finish(*stream);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), expected);
    }
}

TEST(ChunkedStream, DroppingItDoesNotWaitForTheRequestInFlight) {
    StreamFixture f;
    f.exchange->set_open(false);
    f.exchange->reply_text("Never read.");
    auto stream = f.start();
    ASSERT_TRUE(f.feed(*stream, steady_tone(2.5) + silent_seconds(1.0)));
    f.exchange->wait_for_requests(1);
    stream.reset();  // returns at once although the engine has not answered
    f.exchange->set_open(true);
    f.workers.reset();  // joins the recognition thread
    SUCCEED();
}

TEST(ChunkedStream, SilenceAloneSendsNothing) {
    StreamFixture f;
    auto stream = f.start();
    ASSERT_TRUE(f.feed(*stream, silent_seconds(5.0)));
    ASSERT_TRUE(f.finish(*stream));
    EXPECT_TRUE(f.exchange->requests().empty());
    EXPECT_TRUE(f.finals.empty());
}

// The whole-dictation form.

struct ParakeetFixture {
    ParakeetFixture() {
        folder = testing_support::unique_temp_path("orlato-parakeet-test-");
        std::filesystem::create_directories(folder);
    }
    ~ParakeetFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::unique_ptr<RecognitionStream> stream(Result<ProgramRun> outcome) {
        return make_whole_dictation_stream(
            [this, outcome](const std::filesystem::path& wav) -> Result<ProgramRun> {
                ++runs;
                auto samples = read_wav(wav);
                if (samples) sent_samples = samples->size();
                return outcome;
            },
            folder / "orlato-1-0.wav");
    }
    std::filesystem::path folder;
    int runs = 0;
    std::size_t sent_samples = 0;
};

TEST(WholeDictationStream, TranscribesTheSpeechAtTheEnd) {
    ParakeetFixture f;
    auto stream = f.stream(ProgramRun{true, "parakeet_init: loaded\nProcessing audio (3 s)\n  Hello [Music] world.  \n\nAgain\n", ""});
    const auto audio = silent_seconds(2.0) + steady_tone(2.0) + silent_seconds(2.0);
    auto fed = stream->feed(audio);
    ASSERT_TRUE(fed.has_value());
    EXPECT_FALSE(fed->has_value());
    std::vector<TranscriptEvent> events;
    ASSERT_TRUE(stream->finish([&](const TranscriptEvent& e) -> Status {
        events.push_back(e);
        return {};
    }));
    EXPECT_EQ(events, (std::vector<TranscriptEvent>{{"Hello world. Again", true}}));
    EXPECT_EQ(f.runs, 1);
    // Only the speech with its margins went to the program, and the file is gone.
    EXPECT_GT(f.sent_samples, 2u * 16000);
    EXPECT_LT(f.sent_samples, audio.size() - 2 * 16000);
    EXPECT_FALSE(std::filesystem::exists(f.folder / "orlato-1-0.wav"));
}

TEST(WholeDictationStream, ShortOrSilentDictationsGiveNoTextAndRunNothing) {
    for (const auto& audio : {steady_tone(0.24), silent_seconds(3.0)}) {
        ParakeetFixture f;
        auto stream = f.stream(ProgramRun{true, "text", ""});
        ASSERT_TRUE(stream->feed(audio));
        int events = 0;
        ASSERT_TRUE(stream->finish([&](const TranscriptEvent&) -> Status {
            ++events;
            return {};
        }));
        EXPECT_EQ(events, 0);
        EXPECT_EQ(f.runs, 0);
    }
}

TEST(WholeDictationStream, FailuresNameTheProgramsLastWords) {
    const struct {
        Result<ProgramRun> outcome;
        std::string error;
    } cases[] = {
        {ProgramRun{false, "", "loading\n  error: model file is corrupt  \n\n"},
         "the local engine failed: error: model file is corrupt"},
        {ProgramRun{false, "", " \n"}, "the local engine failed: it stopped without saying why"},
        {std::unexpected(Error{ErrorKind::Other, "starting parakeet-cli: not found"}),
         "the local engine failed: starting parakeet-cli: not found"},
    };
    for (const auto& c : cases) {
        ParakeetFixture f;
        auto stream = f.stream(c.outcome);
        ASSERT_TRUE(stream->feed(steady_tone(2.0)));
        const Status status = stream->finish([](const TranscriptEvent&) -> Status { return {}; });
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), (Error{ErrorKind::Transcription, c.error}));
    }
}

}  // namespace
}  // namespace orlato
