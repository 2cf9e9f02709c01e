#pragma once
// A stand-in for the speakers that records what the sound thread does, as
// one line per call ("open 48000", "write 5280", "start", "stop", "flush",
// "close"), and lets a test change the default device or make calls fail.
// Any thread; a test waits for lines with wait_for_lines.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speakers.h"

namespace orlato {

class FakeSpeakerState {
public:
    void set_default(std::string endpoint_id, std::uint32_t rate);
    // Every open fails with the text while set.
    void set_open_failure(std::optional<std::string> text);
    // Frames the next padding() call reports as still playing.
    void set_padding(std::uint32_t frames);

    std::vector<std::string> lines() const;
    // The samples of every write, in order.
    std::vector<std::vector<std::int16_t>> writes() const;
    // Waits until at least `count` lines were recorded; false on timeout.
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    friend class FakeSpeakerOutput;
    friend class FakeSpeakerStream;
    void add_line(std::string line);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_endpoint_id = "speakers-1";
    std::uint32_t m_rate = 48000;
    std::uint32_t m_padding = 0;
    std::optional<std::string> m_open_failure;
    std::vector<std::string> m_lines;
    std::vector<std::vector<std::int16_t>> m_writes;
};

class FakeSpeakerOutput final : public SpeakerOutput {
public:
    explicit FakeSpeakerOutput(std::shared_ptr<FakeSpeakerState> state) : m_state(std::move(state)) {}
    Result<std::unique_ptr<SpeakerStream>> open() override;
    Result<std::string> default_endpoint_id() override;

private:
    std::shared_ptr<FakeSpeakerState> m_state;
};

}  // namespace orlato
