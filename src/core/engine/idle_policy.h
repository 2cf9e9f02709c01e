#pragma once
// The durations of the engine runner and the idle keeper's decision, as a
// pure function so the rules can be checked without waiting for them.

#include <chrono>
#include <optional>

namespace orlato {

// Every duration the runner waits for. The defaults are the product's; tests
// shorten them.
struct EngineTimings {
    // Idle time after the last use before the server's threads are suspended.
    std::chrono::milliseconds suspend_after{30'000};
    // While a request may still be running (the last request began after the
    // last use), the suspension waits this long past the request's start.
    std::chrono::milliseconds request_allowance{185'000};
    // Idle time after which the server is ended.
    std::chrono::milliseconds stop_after{600'000};
    // The next try when a client was connected or the table was unreadable.
    std::chrono::milliseconds busy_retry{30'000};
    // How long the model may take to load.
    std::chrono::milliseconds ready_limit{120'000};
    std::chrono::milliseconds ready_poll{100};
    std::chrono::milliseconds connect_probe{100};
    std::chrono::milliseconds health_limit{30'000};
    // How long the answer to one piece of speech may take: answer_base plus
    // answer_per_audio times the audio's duration. See answer_limit in
    // core/stt/local/running_exchange.h for why these values.
    std::chrono::milliseconds answer_base{20'000};
    unsigned answer_per_audio = 2;
};

enum class IdleAction {
    Stop,     // end the server now
    Suspend,  // check for connections and suspend now
    Wait,     // sleep until wake_at (or a wake-up)
};

struct IdleStep {
    IdleAction action = IdleAction::Wait;
    std::chrono::steady_clock::time_point wake_at{};
};

struct IdleView {
    std::chrono::steady_clock::time_point now;
    std::chrono::steady_clock::time_point last_use;
    std::chrono::steady_clock::time_point last_request;
    bool suspended = false;
    bool may_suspend = true;
    // No suspension before this time: set after a try that found a client.
    std::optional<std::chrono::steady_clock::time_point> not_before;
};

IdleStep decide_idle(const IdleView& view, const EngineTimings& timings);

}  // namespace orlato
