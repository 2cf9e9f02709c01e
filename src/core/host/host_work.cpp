#include "core/host/host_work.h"

#include <atomic>
#include <utility>

namespace orlato {

HostWork::HostWork(std::function<void()> wake) : m_wake(std::move(wake)) {}

void HostWork::post(std::function<void()> work) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        first = m_queue.empty();
        m_queue.push_back(std::move(work));
    }
    // Outside the lock: the loop's own post takes locks of its own. A later
    // post finds the queue not empty and relies on this wake-up.
    if (first) m_wake();
}

void HostWork::run() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
    }
    for (std::function<void()>& work : batch) {
        {
            // A closure may end the host (its shut-down closes the queue);
            // what follows it is then dropped as a late post would be.
            std::lock_guard lock(m_mutex);
            if (m_closed) return;
        }
        work();
    }
}

void HostWork::close() {
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(m_mutex);
    m_closed = true;
    dropped.swap(m_queue);
}

std::function<void()> coalesce(const std::shared_ptr<HostWork>& work, std::function<void()> drain) {
    auto queued = std::make_shared<std::atomic<bool>>(false);
    auto shared_drain = std::make_shared<std::function<void()>>(std::move(drain));
    return [work, queued, shared_drain] {
        if (queued->exchange(true, std::memory_order_acq_rel)) return;
        // Cleared before the drain runs: what a worker adds during the drain
        // is either taken by it or queues the next one.
        work->post([queued, shared_drain] {
            queued->store(false, std::memory_order_release);
            (*shared_drain)();
        });
    };
}

}  // namespace orlato
