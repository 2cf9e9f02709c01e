/*
 * Drives a recognizer handle over a fake provider through the time before its stream exists, the
 * replay of the audio fed meanwhile, and the calls after that. The fixture wraps one shared fake
 * in a ProviderSlot, and the tests read back from that same fake what its stream received. The
 * provider starts on a thread of its own, so scripts, holds and failures are set before the handle
 * is opened. A test that then needs the stream either polls with empty feeds, which add no
 * samples, or calls finish, which waits for it.
 */
#include "core/stt/recognizer_handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/thread_name.h"
#include "fakes/fake_speech.h"
#include "support/eventually.h"
#include "support/log_lines.h"

namespace orlato {
namespace {

using testing_support::eventually;
using testing_support::LogLines;

TranscriptEvent final_event(std::string text) { return TranscriptEvent{std::move(text), true}; }

// The event of a feed that must have succeeded.
std::optional<TranscriptEvent> event_of(const Result<std::optional<TranscriptEvent>>& answer) {
    if (!answer) {
        // ADD_FAILURE marks the test failed but lets it run on, so the caller gets an empty event
        // instead of reading a value that is not there.
        ADD_FAILURE() << "feed failed: " << answer.error().text;
        return std::nullopt;
    }
    return *answer;
}

// Each answer pairs a sample total with what the stream gives once it has that much: with {1600,
// a} and {3200, b}, a replay in pieces of 1600 gives a after the first piece and b after the
// second.
FakeStreamScript script(std::vector<FakeStreamScript::Answer> answers, std::vector<TranscriptEvent> finish_events = {},
                        std::deque<std::string> partials = {}) {
    FakeStreamScript out;
    out.answers = std::move(answers);
    out.finish_events = std::move(finish_events);
    out.partials = std::move(partials);
    return out;
}

Error error_of(const Result<std::optional<TranscriptEvent>>& answer) {
    if (answer) {
        ADD_FAILURE() << "feed succeeded";
        return {};
    }
    return answer.error();
}

// Distinct samples, so that a replay in the wrong order or with a gap shows.
std::vector<std::int16_t> numbered(std::size_t count, std::size_t from = 0) {
    std::vector<std::int16_t> out(count);
    // The remainder stays below 30011, which fits a signed 16-bit sample, and values repeat only
    // after 30011 samples. Consecutive ranges join up: numbered(1600) followed by numbered(1600,
    // 1600) equals numbered(3200).
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((from + i) % 30011);
    return out;
}

class RecognizerHandleTest : public ::testing::Test {
protected:
    std::unique_ptr<RecognizerHandle> open(std::vector<std::string> languages = {"en-US"}) {
        // The factory gets its own copy of the pointer instead of capturing the fixture, so it
        // does not depend on the fixture's lifetime.
        auto provider = m_provider;
        auto slot = std::make_shared<ProviderSlot>(
            Settings{}, [provider](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> { return provider; },
            m_log.sink());
        return open_recognizer(slot, std::move(languages), m_log.sink());
    }

    // Feeds empty blocks until the handle has taken the stream and replayed
    // at least `samples` into it, collecting the events it hands out.
    std::vector<TranscriptEvent> feed_until_replayed(RecognizerHandle& handle, std::size_t samples) {
        std::vector<TranscriptEvent> events;
        EXPECT_TRUE(eventually([&] {
            auto answer = handle.feed({});
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a
            // lambda yielding bool cannot do.
            EXPECT_TRUE(answer.has_value());
            if (answer && *answer) events.push_back(**answer);
            // Null until the provider has started a stream. With samples at 0, the stream's
            // existence alone ends the wait.
            const auto stream = m_provider->stream(0);
            return stream && stream->sample_count() >= samples;
        }));
        return events;
    }

    std::shared_ptr<FakeSpeechProvider> m_provider = std::make_shared<FakeSpeechProvider>();
    LogLines m_log;
};

TEST_F(RecognizerHandleTest, SlowProviderGetsTheFirstSixtySecondsAndTheRestOfThatWaitIsLost) {
    m_provider->hold_start();
    auto handle = open();
    const auto spoken = numbered(61 * 16000);
    // 61 seconds are 976000 samples, exactly 610 blocks. subspan does not clamp its count, so a
    // short last block would be out of range.
    for (std::size_t at = 0; at < spoken.size(); at += 1600) {
        auto answer = handle->feed(std::span(spoken).subspan(at, 1600));
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->has_value());
    }
    // The loss is logged while the provider is still held back, not when the stream arrives.
    EXPECT_THAT(m_log.lines(), ::testing::ElementsAre(std::string(k_audio_lost)));

    m_provider->release_start();
    feed_until_replayed(*handle, k_kept_limit);
    // Begins with the value 5000000 % 30011 = 18174, so this block cannot pass for the beginning
    // of the spoken audio.
    const auto after = numbered(1600, 5'000'000);
    ASSERT_TRUE(handle->feed(after).has_value());

    // The new block follows the kept audio directly; the spoken samples past the limit leave no
    // filler behind.
    auto expected = std::vector<std::int16_t>(spoken.begin(), spoken.begin() + k_kept_limit);
    expected.insert(expected.end(), after.begin(), after.end());
    const auto stream = m_provider->stream(0);
    EXPECT_EQ(stream->samples(), expected);
    for (const auto& piece : stream->pieces()) EXPECT_LE(piece.size(), k_replay_piece);
    EXPECT_EQ(m_log.lines().size(), 1u) << "the loss is logged once";
}

TEST_F(RecognizerHandleTest, FinishRightAfterOpeningWaitsForTheStreamAndReplaysTheAudio) {
    m_provider->set_script(script({}, {final_event("hello")}));
    m_provider->hold_start();
    auto handle = open({"de-DE", "en-US"});
    const auto spoken = numbered(16000);
    ASSERT_TRUE(handle->feed(spoken).has_value());

    // finish blocks this thread until the stream is there, so the release has to come from another
    // one.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_provider->release_start();
    });
    std::vector<TranscriptEvent> finals;
    const Status finished = handle->finish([&](const TranscriptEvent& e) -> Status {
        finals.push_back(e);
        return {};
    });
    // Joined before the first ASSERT: a fatal assertion returns from the test, and destroying a
    // thread that is still joinable terminates the process.
    releaser.join();

    ASSERT_TRUE(finished.has_value());
    EXPECT_THAT(finals, ::testing::ElementsAre(final_event("hello")));
    const auto stream = m_provider->stream(0);
    EXPECT_EQ(stream->samples(), spoken);
    // The audio went in as one block of 16000 samples, so ten pieces show that the replay cut it
    // up.
    EXPECT_EQ(stream->pieces().size(), 10u);
    EXPECT_TRUE(stream->finished());
    EXPECT_EQ(m_provider->last_languages(), (std::vector<std::string>{"de-DE", "en-US"}));
}

TEST_F(RecognizerHandleTest, ThreadThatDiesWithoutAnAnswerFailsFeedAndFinish) {
    m_provider->throw_next_start();
    auto handle = open();
    const Error no_answer{ErrorKind::Transcription, "the speech provider gave no answer"};
    Result<std::optional<TranscriptEvent>> answer;
    // Feeds succeed while the outcome is still open, so the test polls until one fails and keeps
    // that answer. finish then has to report the same error, because the failure stays with the
    // handle.
    ASSERT_TRUE(eventually([&] { return !(answer = handle->feed(numbered(1600))).has_value(); }));
    EXPECT_EQ(answer.error(), no_answer);
    EXPECT_EQ(handle->finish([](const TranscriptEvent&) -> Status { return {}; }), std::unexpected(no_answer));
}

TEST_F(RecognizerHandleTest, StartErrorsReachTheSessionAsTheyAre) {
    const Error refused{ErrorKind::TranscriptionSetup, "this PC is not signed in"};
    m_provider->fail_next_start(refused);
    auto handle = open();
    // finish comes first because it waits for the outcome of the start; the feed after it can then
    // be checked without polling.
    EXPECT_EQ(handle->finish([](const TranscriptEvent&) -> Status { return {}; }), std::unexpected(refused));
    EXPECT_EQ(error_of(handle->feed(numbered(1600))), refused);
}

TEST_F(RecognizerHandleTest, ProviderThatCannotBeBuiltFailsTheDictation) {
    // Needs a slot of its own, since the fixture's factory always succeeds. The error comes out of
    // finish, as open_recognizer returns just the handle.
    auto slot = std::make_shared<ProviderSlot>(
        Settings{}, [](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            return fail("no speech model is chosen; pick one under Settings, Models", ErrorKind::TranscriptionSetup);
        });
    auto handle = open_recognizer(slot, {"en-US"}, m_log.sink());
    EXPECT_EQ(handle->finish([](const TranscriptEvent&) -> Status { return {}; }),
              std::unexpected(Error{ErrorKind::TranscriptionSetup,
                                    "no speech model is chosen; pick one under Settings, Models"}));
}

TEST_F(RecognizerHandleTest, ReplayedEventsComeOutOnePerFeedAndHoldBackPartials) {
    m_provider->set_script(script({{1600, final_event("one ")}, {3200, final_event("two")}}, {}, {"thr"}));
    m_provider->hold_start();
    auto handle = open();
    ASSERT_TRUE(handle->feed(numbered(3200)).has_value());
    EXPECT_EQ(handle->take_partial(), std::nullopt) << "no stream yet";
    m_provider->release_start();

    // The call that takes the stream replays both pieces; the second final
    // waits in the queue, and a partial must not overtake it.
    std::optional<TranscriptEvent> first;
    // Feeds made before the stream arrives give no event, so the loop goes on until the first one
    // comes out.
    ASSERT_TRUE(eventually([&] {
        auto answer = handle->feed({});
        if (answer && *answer) first = **answer;
        return first.has_value();
    }));
    EXPECT_EQ(first, final_event("one "));
    EXPECT_EQ(handle->take_partial(), std::nullopt);
    // The empty feed hands over the queued final without adding audio. Once the queue is empty,
    // the partial may come out.
    EXPECT_EQ(event_of(handle->feed({})), final_event("two"));
    EXPECT_EQ(handle->take_partial(), std::optional<std::string>("thr"));
    EXPECT_EQ(handle->take_partial(), std::nullopt) << "each partial is handed out once";
}

TEST_F(RecognizerHandleTest, QueuedFinalsAreHandedToFinishBeforeTheStreamsOwn) {
    m_provider->set_script(script({{1600, final_event("a")}, {3200, final_event("b")}}, {final_event("c")}));
    m_provider->hold_start();
    auto handle = open();
    ASSERT_TRUE(handle->feed(numbered(3200)).has_value());
    m_provider->release_start();
    std::vector<TranscriptEvent> finals;
    // No feed comes between the release and finish, so finish itself takes the stream, replays the
    // 3200 samples and passes on their two events before the one the stream gives at its end.
    ASSERT_TRUE(handle->finish([&](const TranscriptEvent& e) -> Status {
        finals.push_back(e);
        return {};
    }));
    EXPECT_THAT(finals, ::testing::ElementsAre(final_event("a"), final_event("b"), final_event("c")));
}

TEST_F(RecognizerHandleTest, ErrorFromTheSinkEndsFinish) {
    m_provider->set_script(script({}, {final_event("a"), final_event("b")}));
    auto handle = open();
    int calls = 0;
    const Error typing{ErrorKind::Injection, "the window is gone"};
    EXPECT_EQ(handle->finish([&](const TranscriptEvent&) -> Status {
        ++calls;
        // Refusing the first of two events must end the call; being offered the second would raise
        // the count to 2.
        return std::unexpected(typing);
    }),
              std::unexpected(typing));
    EXPECT_EQ(calls, 1);
}

TEST_F(RecognizerHandleTest, TextRecognizedBeforeAnErrorStillComesOutFirst) {
    const Error broke{ErrorKind::Transcription, "the Orlato Pro stream closed unexpectedly"};
    m_provider->set_script(script({{1600, final_event("kept")}, {3200, std::unexpected(broke)}}));
    m_provider->hold_start();
    auto handle = open();
    ASSERT_TRUE(handle->feed(numbered(3200)).has_value());
    m_provider->release_start();

    std::vector<Result<std::optional<TranscriptEvent>>> answers;
    ASSERT_TRUE(eventually([&] {
        // How many empty answers come first depends on timing, so the checks below count from the
        // end of the list: the text, then the error.
        answers.push_back(handle->feed({}));
        return !answers.back().has_value();
    }));
    // size() is unsigned, so with a single answer size() - 2 would wrap round to a huge index.
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(event_of(answers[answers.size() - 2]), final_event("kept"));
    EXPECT_EQ(error_of(answers.back()), broke);
    EXPECT_TRUE(m_provider->stream(0)->dropped()) << "a stream whose replay failed is not kept";
    EXPECT_EQ(handle->finish([](const TranscriptEvent&) -> Status { return {}; }), std::unexpected(broke));
}

TEST_F(RecognizerHandleTest, AudioAfterTheStreamArrivesIsForwardedAtOnce) {
    m_provider->set_script(script({{3200, final_event("hi")}}));
    auto handle = open();
    feed_until_replayed(*handle, 0);
    ASSERT_TRUE(handle->feed(numbered(1600)).has_value());
    // The answer is due at 3200 samples, so it must come back from the very feed that completes
    // them, not from a later one.
    EXPECT_EQ(event_of(handle->feed(numbered(1600, 1600))), final_event("hi"));
    EXPECT_EQ(m_provider->stream(0)->samples(), numbered(3200));
}

TEST_F(RecognizerHandleTest, ProviderIsBuiltOnTheRecognizerThreadWhenNotPreparedAhead) {
    // Written through a reference on another thread. It is declared before the slot and the handle
    // so that it outlives both, and read only after finish has succeeded, by when the provider
    // must have been built.
    std::string built_on;
    auto provider = m_provider;
    auto slot = std::make_shared<ProviderSlot>(
        Settings{}, [&built_on, provider](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
            built_on = current_thread_name();
            return provider;
        });
    auto handle = open_recognizer(slot, {"en-US"}, m_log.sink());
    ASSERT_TRUE(handle->finish([](const TranscriptEvent&) -> Status { return {}; }));
    EXPECT_EQ(built_on, "orlato-recognizer");
}

}  // namespace
}  // namespace orlato
