// The host's end when the system asks for it (a kill, Ctrl+C, a logout, the
// end of the Windows session), and the end of the dictations that every end
// of the host shares with "Quit".
//
// Nothing said is lost if it can be helped: a dictation under way stops
// listening and types what the recognizer still answers, but a system that
// is ending the session does not wait long, so that wait is short and what
// is still running then is cancelled and logged rather than cut off
// without a word.

#include <utility>

#include "core/host/host.h"

namespace orlato {

std::string end_request_log_line(EndRequest request) {
    switch (request) {
        case EndRequest::Terminate: return "asked to end (SIGTERM); Orlato is shutting down";
        case EndRequest::Interrupt: return "interrupted (SIGINT); Orlato is shutting down";
        case EndRequest::HangUp: return "the terminal or the session went away (SIGHUP); Orlato is shutting down";
        case EndRequest::SessionEnd: return "Windows is ending the session; Orlato is shutting down";
    }
    return "asked to end; Orlato is shutting down";
}

void Host::on_end_request(EndRequest request) {
    if (m_shut_down) return;
    log(end_request_log_line(request));
    m_end_limits = k_end_request_limits;
    // The loop ends after this handler, but everything is done here: on
    // Windows the process may be ended as soon as the window procedure
    // returns from WM_ENDSESSION.
    m_platform.quit();
    shut_down();
    end_dictations();
}

void Host::end_dictations() {
    if (std::exchange(m_dictations_ended, true)) return;
    // The session types from its own thread and needs nothing of the host's
    // loop, which has ended: shut_down took its callbacks back.
    m_dictation.finish();
    if (m_dictation.wait_all_ended(m_end_limits.finish)) return;
    log("the dictation under way was cancelled: its words were not typed in time before Orlato ended");
    m_dictation.cancel();
    if (!m_dictation.wait_all_ended(m_end_limits.cancelled)) log("a dictation was still running when Orlato ended");
}

}  // namespace orlato
