#pragma once
// A scripted speech provider for the unit tests of the recognizer framework
// and the dictation session. The test says how the next start() behaves (held
// until released, failing, or throwing as a broken provider would) and what
// each opened stream answers; it then reads back what the stream received.
//
// Any thread: start() runs on the recognizer thread while the test thread
// scripts and inspects.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/stt/speech.h"

namespace orlato {

// What one stream answers.
struct FakeStreamScript {
    // Answers of feed(): each is given by the first feed() call after which
    // the stream has received at least `after_samples` samples in all; one
    // answer per call, in the order listed (keep the thresholds ascending).
    struct Answer {
        std::size_t after_samples = 0;
        Result<std::optional<TranscriptEvent>> answer;
    };
    std::vector<Answer> answers;
    // Events finish() hands to on_event, in order, then its outcome.
    std::vector<TranscriptEvent> finish_events;
    Status finish_outcome;
    // Texts take_partial() hands out, once each, oldest first.
    std::deque<std::string> partials;
};

// What a stream received and how it ended; shared with the test.
class FakeStreamRecord {
public:
    // Every feed() call's samples, in order, empty calls included.
    std::vector<std::vector<std::int16_t>> pieces() const;
    // All samples fed, joined.
    std::vector<std::int16_t> samples() const;
    std::size_t sample_count() const;
    bool finished() const;
    bool dropped() const;

private:
    friend class FakeRecognitionStream;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::int16_t>> m_pieces;
    std::size_t m_count = 0;
    bool m_finished = false;
    bool m_dropped = false;
};

class FakeRecognitionStream final : public RecognitionStream {
public:
    FakeRecognitionStream(FakeStreamScript script, std::shared_ptr<FakeStreamRecord> record);
    ~FakeRecognitionStream() override;

    Result<std::optional<TranscriptEvent>> feed(std::span<const std::int16_t> samples) override;
    Status finish(const EventSink& on_event) override;
    std::optional<std::string> take_partial() override;

private:
    FakeStreamScript m_script;
    std::size_t m_next_answer = 0;
    std::shared_ptr<FakeStreamRecord> m_record;
};

class FakeSpeechProvider final : public SpeechProvider {
public:
    explicit FakeSpeechProvider(ProviderKind kind = ProviderKind::Local) : m_kind(kind) {}

    ProviderKind kind() const override { return m_kind; }
    bool gives_partials() const override;
    Result<std::unique_ptr<RecognitionStream>> start(const std::vector<std::string>& languages) override;

    // A slow start: start() waits until release_start() (or forever).
    void hold_start();
    void release_start();
    // The next start() fails with the error (once).
    void fail_next_start(Error error);
    // The next start() throws, as a provider whose thread dies would (once).
    void throw_next_start();
    // Whether the provider says its streams give partial text (default: no).
    void set_gives_partials(bool gives);
    // The script of streams opened from now on (default: answers nothing).
    void set_script(FakeStreamScript script);

    // How many start() calls have begun, and how many have returned a stream.
    int starts_begun() const;
    int streams_opened() const;
    // The languages of the last start().
    std::vector<std::string> last_languages() const;
    // The record of the n-th stream opened (0 first), or null.
    std::shared_ptr<FakeStreamRecord> stream(std::size_t index) const;

private:
    const ProviderKind m_kind;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::optional<Error> m_fail_next;
    bool m_throw_next = false;
    bool m_gives_partials = false;
    FakeStreamScript m_script;
    int m_starts_begun = 0;
    std::vector<std::string> m_last_languages;
    std::vector<std::shared_ptr<FakeStreamRecord>> m_streams;
};

}  // namespace orlato
