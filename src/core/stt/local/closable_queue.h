#pragma once
// An unbounded first-in, first-out queue between two threads, with a sending
// and a receiving side that each can close. The chunked stream uses two:
// chunks from the session's thread to the recognition thread, and results
// back. Closing the sending side lets the receiver drain what is
// left and then see the end; closing the receiving side makes every later
// send fail, so the sender can stop working for nobody.
//
// Any thread; one lock, no waiting while it is held except on the condition.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace orlato {

template <class T>
class ClosableQueue {
public:
    // False when the receiving side is closed; the value is dropped.
    bool send(T value) {
        {
            std::lock_guard lock(m_lock);
            if (m_receiver_closed) return false;
            m_items.push_back(std::move(value));
        }
        m_ready.notify_one();
        return true;
    }

    enum class Poll { Value, Empty, Closed };

    // Takes the oldest value without waiting. Closed: the sending side is
    // closed and nothing is left.
    Poll try_receive(std::optional<T>& out) {
        std::lock_guard lock(m_lock);
        return take(out);
    }

    // Waits for the oldest value; nothing once the sending side is closed and
    // everything was taken.
    std::optional<T> receive() {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [this] { return !m_items.empty() || m_sender_closed; });
        std::optional<T> out;
        take(out);
        return out;
    }

    void close_sending() {
        {
            std::lock_guard lock(m_lock);
            m_sender_closed = true;
        }
        m_ready.notify_all();
    }

    void close_receiving() {
        std::lock_guard lock(m_lock);
        m_receiver_closed = true;
        m_items.clear();
    }

private:
    Poll take(std::optional<T>& out) {
        if (!m_items.empty()) {
            out.emplace(std::move(m_items.front()));
            m_items.pop_front();
            return Poll::Value;
        }
        return m_sender_closed ? Poll::Closed : Poll::Empty;
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_sender_closed = false;
    bool m_receiver_closed = false;
};

}  // namespace orlato
