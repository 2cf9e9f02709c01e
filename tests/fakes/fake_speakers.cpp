#include "fakes/fake_speakers.h"

#include <utility>

namespace orlato {

class FakeSpeakerStream final : public SpeakerStream {
public:
    FakeSpeakerStream(std::shared_ptr<FakeSpeakerState> state, std::string endpoint_id, std::uint32_t rate)
        : m_state(std::move(state)), m_endpoint_id(std::move(endpoint_id)), m_rate(rate) {}
    ~FakeSpeakerStream() override { m_state->add_line("close"); }

    const std::string& endpoint_id() const override { return m_endpoint_id; }
    std::uint32_t rate() const override { return m_rate; }
    std::uint32_t buffer_frames() const override { return m_rate / 2; }
    Status start() override {
        m_state->add_line("start");
        return {};
    }
    Status stop() override {
        m_state->add_line("stop");
        return {};
    }
    Status flush() override {
        m_state->add_line("flush");
        return {};
    }
    Result<std::uint32_t> padding() override {
        std::lock_guard lock(m_state->m_mutex);
        return std::exchange(m_state->m_padding, 0);
    }
    Status write(std::span<const std::int16_t> mono) override {
        {
            std::lock_guard lock(m_state->m_mutex);
            m_state->m_writes.emplace_back(mono.begin(), mono.end());
        }
        m_state->add_line("write " + std::to_string(mono.size()));
        return {};
    }

private:
    std::shared_ptr<FakeSpeakerState> m_state;
    std::string m_endpoint_id;
    std::uint32_t m_rate;
};

void FakeSpeakerState::set_default(std::string endpoint_id, std::uint32_t rate) {
    std::lock_guard lock(m_mutex);
    m_endpoint_id = std::move(endpoint_id);
    m_rate = rate;
}

void FakeSpeakerState::set_open_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_open_failure = std::move(text);
}

void FakeSpeakerState::set_padding(std::uint32_t frames) {
    std::lock_guard lock(m_mutex);
    m_padding = frames;
}

std::vector<std::string> FakeSpeakerState::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::vector<std::int16_t>> FakeSpeakerState::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

bool FakeSpeakerState::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_lines.size() >= count; });
}

void FakeSpeakerState::add_line(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
}

Result<std::unique_ptr<SpeakerStream>> FakeSpeakerOutput::open() {
    std::string endpoint_id;
    std::uint32_t rate = 0;
    {
        std::lock_guard lock(m_state->m_mutex);
        if (m_state->m_open_failure) return fail("opening the speakers failed: " + *m_state->m_open_failure);
        endpoint_id = m_state->m_endpoint_id;
        rate = m_state->m_rate;
    }
    m_state->add_line("open " + endpoint_id + " " + std::to_string(rate));
    return std::make_unique<FakeSpeakerStream>(m_state, endpoint_id, rate);
}

Result<std::string> FakeSpeakerOutput::default_endpoint_id() {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_endpoint_id;
}

}  // namespace orlato
