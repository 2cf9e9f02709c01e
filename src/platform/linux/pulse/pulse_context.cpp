#include "platform/linux/pulse/pulse_context.h"

namespace orlato {

std::string pulse_reason(int code) {
    const char* text = pa_strerror(code);
    return text != nullptr ? std::string(text) : "error " + std::to_string(code);
}

std::unexpected<Error> pulse_failure(std::string_view step, std::string_view reason) {
    return fail(std::string(step) + ": " + std::string(reason));
}

Result<std::shared_ptr<PulseContext>> PulseContext::connect(const char* client_name) {
    std::shared_ptr<PulseContext> self(new PulseContext());
    self->m_mainloop = pa_threaded_mainloop_new();
    if (self->m_mainloop == nullptr) return fail("no memory for the sound server's loop");
    self->m_context = pa_context_new(pa_threaded_mainloop_get_api(self->m_mainloop), client_name);
    if (self->m_context == nullptr) return fail("no memory for the sound server's context");
    pa_context_set_state_callback(self->m_context, &PulseContext::on_state, self.get());
    // No autospawn: a desktop session starts its own server (or PipeWire's),
    // and a program that starts a sound server behind the user's back only
    // hides the real problem.
    if (pa_context_connect(self->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(pulse_reason(pa_context_errno(self->m_context)));
    if (pa_threaded_mainloop_start(self->m_mainloop) < 0)
        return fail("the sound server's loop did not start");
    self->m_started = true;

    PulseLock lock(*self);
    const bool settled = self->wait_until([&] {
        const pa_context_state_t state = pa_context_get_state(self->m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(self->m_context) != PA_CONTEXT_READY)
        return fail(settled ? self->last_error() : std::string(k_pulse_no_answer));
    return self;
}

PulseContext::~PulseContext() {
    if (m_context != nullptr) {
        if (m_started) pa_threaded_mainloop_lock(m_mainloop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        if (m_started) pa_threaded_mainloop_unlock(m_mainloop);
    }
    if (m_mainloop != nullptr) {
        // Stopping waits for the loop's thread, so no callback runs after this.
        if (m_started) pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
    }
}

bool PulseContext::usable() const {
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

std::string PulseContext::last_error() const {
    const int code = pa_context_errno(m_context);
    // A connection that just ended without an error code still needs a reason.
    if (code == PA_OK) return pulse_reason(PA_ERR_CONNECTIONTERMINATED);
    return pulse_reason(code);
}

bool PulseContext::wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + k_pulse_timeout;
    for (;;) {
        if (condition()) return true;
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) return false;
        // Read the count before giving up the loop's lock: a callback can
        // only run once it is released, so its signal is never missed.
        std::uint64_t seen;
        {
            std::lock_guard lock(m_signal_mutex);
            seen = m_signals;
        }
        pa_threaded_mainloop_unlock(m_mainloop);
        bool timed_out = false;
        {
            std::unique_lock lock(m_signal_mutex);
            timed_out = !m_signalled.wait_until(lock, deadline, [&] { return m_signals != seen; });
        }
        pa_threaded_mainloop_lock(m_mainloop);
        if (timed_out) return condition();
    }
}

bool PulseContext::finish(pa_operation* operation) {
    if (operation == nullptr) return false;
    // The operation cannot finish before this is set: its callback needs the
    // loop's lock, which the caller holds.
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseContext*>(self)->signal(); }, this);
    const bool done = wait_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const bool completed = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!completed) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return completed;
}

void PulseContext::signal() {
    {
        std::lock_guard lock(m_signal_mutex);
        ++m_signals;
    }
    m_signalled.notify_all();
}

void PulseContext::set_failure_handler(std::function<void()> handler) {
    m_failure_handler = std::move(handler);
}

void PulseContext::on_state(pa_context* context, void* self_pointer) {
    auto* self = static_cast<PulseContext*>(self_pointer);
    self->signal();
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self->m_failure_handler)
        self->m_failure_handler();
}

}  // namespace orlato
