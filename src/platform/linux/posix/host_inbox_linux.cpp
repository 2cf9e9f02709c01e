#include "platform/linux/posix/host_inbox_linux.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/posix/errno_reason.h"

namespace orlato {

Result<std::unique_ptr<HostInbox>> HostInbox::create() {
    Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return fail("creating the host's wake-up event failed: " + errno_reason(errno));
    return std::unique_ptr<HostInbox>(new HostInbox(std::move(wake)));
}

void HostInbox::wake() {
    const std::uint64_t one = 1;
    // The counter only overflows after 2^64 - 2 wake-ups without a read; a
    // failed write means the host is already due to look.
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void HostInbox::post(HostMessage message) {
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end()) return;
        m_messages.push_back(message);
    }
    wake();
}

void HostInbox::bind_host_thread() {
    std::lock_guard lock(m_mutex);
    m_host_thread = std::this_thread::get_id();
}

void HostInbox::close_pauses() {
    std::lock_guard lock(m_mutex);
    m_pauses_closed = true;
    m_pauses_done = m_pauses_sent;
    m_pauses.clear();
    m_pause_done.notify_all();
}

void HostInbox::send_pause_enter(bool pause) {
    std::unique_lock lock(m_mutex);
    if (m_pauses_closed) return;
    const std::uint64_t number = ++m_pauses_sent;
    m_pauses.emplace_back(pause, number);
    // Waiting on the host thread itself could only time out.
    const bool on_host = std::this_thread::get_id() == m_host_thread;
    lock.unlock();
    wake();
    if (on_host) return;
    lock.lock();
    m_pause_done.wait_for(lock, k_pause_wait, [&] { return m_pauses_done >= number; });
}

void HostInbox::deliver(HostHandler& handler, const std::function<bool()>& keep_going) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
    std::unique_lock lock(m_mutex);
    std::size_t pauses = m_pauses.size();
    std::size_t messages = m_messages.size();
    while (pauses > 0 && keep_going()) {
        const auto [pause, number] = m_pauses.front();
        m_pauses.pop_front();
        --pauses;
        lock.unlock();
        handler.on_pause_enter(pause);
        lock.lock();
        m_pauses_done = std::max(m_pauses_done, number);
        m_pause_done.notify_all();
    }
    while (messages > 0 && !m_messages.empty() && keep_going()) {
        const HostMessage message = m_messages.front();
        m_messages.pop_front();
        --messages;
        lock.unlock();
        handler.on_message(message);
        lock.lock();
    }
    // What stays behind (the loop was told to end, or a handler posted
    // again) keeps the descriptor readable for the next round.
    if (!m_pauses.empty() || !m_messages.empty()) {
        lock.unlock();
        wake();
    }
}

}  // namespace orlato
