#pragma once
// A connection to the PulseAudio server (or PipeWire's PulseAudio service)
// through libpulse's threaded main loop. Every call into libpulse is made with
// the loop's lock held (PulseLock); callbacks run on the loop's thread with
// the lock held. Waits for the server never block for ever: each gives up
// after k_pulse_timeout with "the sound server did not answer".
//
// Linux only; used by the capture, speaker and watch adapters.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

inline constexpr std::chrono::seconds k_pulse_timeout{10};

class PulseContext {
public:
    // Connects and waits until the context is ready. Errors are the
    // server's reason ("Connection refused"); callers name the step.
    static Result<std::shared_ptr<PulseContext>> connect(const char* client_name);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // With the lock held: whether the connection still works.
    bool usable() const;
    // With the lock held: the server's reason for the last failure.
    std::string last_error() const;

    // With the lock held: waits until the condition holds, releasing the lock
    // meanwhile. False when the time runs out or the connection failed first.
    bool wait_until(const std::function<bool()>& condition);
    // With the lock held: waits for the operation to finish and unrefs it.
    // False when it was cancelled, the connection failed or time ran out.
    bool finish(pa_operation* operation);

    // Wakes every waiter; for callbacks (the lock is held there).
    void signal();

    // Called on the loop's thread when the connection fails or ends.
    void set_failure_handler(std::function<void()> handler);

private:
    PulseContext() = default;
    static void on_state(pa_context* context, void* self);

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    std::function<void()> m_failure_handler;

    std::mutex m_signal_mutex;
    std::condition_variable m_signalled;
    std::uint64_t m_signals = 0;  // guarded by m_signal_mutex
};

// Holds the loop's lock for a scope.
class PulseLock {
public:
    explicit PulseLock(const PulseContext& context) : m_mainloop(context.mainloop()) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~PulseLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

// The text of a libpulse error code.
std::string pulse_reason(int code);

// An error made of the step and a reason: "step: reason".
std::unexpected<Error> pulse_failure(std::string_view step, std::string_view reason);

// The reason given when a wait gives up.
inline constexpr std::string_view k_pulse_no_answer = "the sound server did not answer";

}  // namespace orlato
