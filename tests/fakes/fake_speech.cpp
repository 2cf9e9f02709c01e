#include "fakes/fake_speech.h"

#include <stdexcept>

namespace orlato {

std::vector<std::vector<std::int16_t>> FakeStreamRecord::pieces() const {
    std::lock_guard lock(m_mutex);
    return m_pieces;
}

std::vector<std::int16_t> FakeStreamRecord::samples() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::int16_t> all;
    all.reserve(m_count);
    for (const auto& piece : m_pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

std::size_t FakeStreamRecord::sample_count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

bool FakeStreamRecord::finished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool FakeStreamRecord::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

FakeRecognitionStream::FakeRecognitionStream(FakeStreamScript script, std::shared_ptr<FakeStreamRecord> record)
    : m_script(std::move(script)), m_record(std::move(record)) {}

FakeRecognitionStream::~FakeRecognitionStream() {
    std::lock_guard lock(m_record->m_mutex);
    m_record->m_dropped = true;
}

Result<std::optional<TranscriptEvent>> FakeRecognitionStream::feed(std::span<const std::int16_t> samples) {
    std::size_t total = 0;
    {
        std::lock_guard lock(m_record->m_mutex);
        m_record->m_pieces.emplace_back(samples.begin(), samples.end());
        m_record->m_count += samples.size();
        total = m_record->m_count;
    }
    if (m_next_answer < m_script.answers.size() && m_script.answers[m_next_answer].after_samples <= total)
        return m_script.answers[m_next_answer++].answer;
    return std::nullopt;
}

Status FakeRecognitionStream::finish(const EventSink& on_event) {
    {
        std::lock_guard lock(m_record->m_mutex);
        m_record->m_finished = true;
    }
    for (const auto& event : m_script.finish_events)
        if (auto handed = on_event(event); !handed) return handed;
    return m_script.finish_outcome;
}

std::optional<std::string> FakeRecognitionStream::take_partial() {
    if (m_script.partials.empty()) return std::nullopt;
    std::string text = std::move(m_script.partials.front());
    m_script.partials.pop_front();
    return text;
}

Result<std::unique_ptr<RecognitionStream>> FakeSpeechProvider::start(const std::vector<std::string>& languages) {
    std::unique_lock lock(m_mutex);
    ++m_starts_begun;
    m_last_languages = languages;
    m_released.wait(lock, [&] { return !m_held; });
    if (m_throw_next) {
        m_throw_next = false;
        throw std::runtime_error("the fake provider broke down");
    }
    if (m_fail_next) {
        Error error = std::move(*m_fail_next);
        m_fail_next.reset();
        return std::unexpected(std::move(error));
    }
    auto record = std::make_shared<FakeStreamRecord>();
    m_streams.push_back(record);
    return std::make_unique<FakeRecognitionStream>(m_script, record);
}

void FakeSpeechProvider::hold_start() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeSpeechProvider::release_start() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

void FakeSpeechProvider::fail_next_start(Error error) {
    std::lock_guard lock(m_mutex);
    m_fail_next = std::move(error);
}

void FakeSpeechProvider::throw_next_start() {
    std::lock_guard lock(m_mutex);
    m_throw_next = true;
}

bool FakeSpeechProvider::gives_partials() const {
    std::lock_guard lock(m_mutex);
    return m_gives_partials;
}

void FakeSpeechProvider::set_gives_partials(bool gives) {
    std::lock_guard lock(m_mutex);
    m_gives_partials = gives;
}

void FakeSpeechProvider::set_script(FakeStreamScript script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

int FakeSpeechProvider::starts_begun() const {
    std::lock_guard lock(m_mutex);
    return m_starts_begun;
}

int FakeSpeechProvider::streams_opened() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

std::vector<std::string> FakeSpeechProvider::last_languages() const {
    std::lock_guard lock(m_mutex);
    return m_last_languages;
}

std::shared_ptr<FakeStreamRecord> FakeSpeechProvider::stream(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_streams.size() ? m_streams[index] : nullptr;
}

}  // namespace orlato
