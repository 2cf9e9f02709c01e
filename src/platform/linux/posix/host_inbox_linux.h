#pragma once
// What other threads hand to the host thread: posted messages and the
// synchronous pause of the Enter hotkey. An eventfd wakes the host loop,
// which then calls deliver().
//
// A message that is already waiting is not queued again: several posts of
// one message before the host looks arrive once, as the handlers drain
// their queues completely anyway.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "platform/host_loop.h"
#include "platform/linux/posix/unique_fd.h"

namespace orlato {

class HostInbox {
public:
    static constexpr std::chrono::seconds k_pause_wait{1};

    static Result<std::unique_ptr<HostInbox>> create();

    // The descriptor that is readable while something waits.
    int wake_fd() const { return m_wake.get(); }

    // Any thread.
    void post(HostMessage message);
    // Any thread but the host's: waits until deliver() has passed the
    // request on, at most k_pause_wait.
    void send_pause_enter(bool pause);

    // Host thread: marks the calling thread as the host's.
    void bind_host_thread();
    // Host thread, when the loop is told to end: later pause requests return
    // at once, since nothing delivers them any more (the shut-down lets go
    // of the Enter hotkey anyway), and a session typing its last words
    // meanwhile would otherwise wait the full second for each.
    void close_pauses();
    // Host thread: passes on what was waiting when it was called, pause
    // requests first and messages in the order they came, while keep_going
    // says so. What arrives meanwhile waits for the next call, so a message
    // that posts itself again cannot hold the loop.
    void deliver(HostHandler& handler, const std::function<bool()>& keep_going);

private:
    explicit HostInbox(Fd wake) : m_wake(std::move(wake)) {}
    void wake();

    Fd m_wake;
    std::mutex m_mutex;
    std::deque<HostMessage> m_messages;
    std::deque<std::pair<bool, std::uint64_t>> m_pauses;  // the request and its number
    std::uint64_t m_pauses_sent = 0;
    std::uint64_t m_pauses_done = 0;
    std::condition_variable m_pause_done;
    std::thread::id m_host_thread;
    bool m_pauses_closed = false;
};

}  // namespace orlato
