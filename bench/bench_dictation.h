#pragma once
// A dictation for the host's benchmarks: it starts and stops at once, types
// nothing, and reports the input level its function gives (silence when
// none is set). Host thread only.

#include <functional>

#include "core/host/host_services.h"

namespace orlato::bench {

class BenchDictation final : public DictationControl {
public:
    explicit BenchDictation(std::function<int()> level = {}) : m_level(std::move(level)) {}

    void set_notify(std::function<void()>) override {}
    void set_pause_enter(std::function<void(bool)>) override {}
    void apply_settings(const Settings&, bool) override {}
    void set_transcript_feed(std::function<void(std::string_view)>) override {}
    void start(DictationMode, int, std::optional<PipeRequest>) override { m_running = true; }
    void finish() override { m_running = false; }
    void cancel() override { m_running = false; }
    void set_key_held(bool) override {}
    void request_enter() override {}
    bool is_running() const override { return m_running; }
    bool has_ended() const override { return false; }
    bool is_finishing() const override { return false; }
    int input_level() const override { return m_level ? m_level() : 0; }
    std::vector<SessionOutcome> take_outcomes() override { return {}; }
    std::vector<SessionError> take_errors() override { return {}; }
    bool wait_all_ended(std::chrono::milliseconds) override { return true; }

private:
    std::function<int()> m_level;
    bool m_running = false;
};

}  // namespace orlato::bench
