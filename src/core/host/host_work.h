#pragma once
// The one way for work that another thread finished to reach the host
// thread: the worker posts a closure, the host runs it on its own thread.
// The queue wakes the loop with a single HostMessage::Work when it goes from
// empty to not empty, so a burst of posts costs one wake-up, and the host
// runs everything queued on that message (host.cpp).
//
// Workers hold the queue by shared_ptr, never the host: a session or a
// thread may post after the host has ended. close() (the host's shut-down)
// drops what is queued and every later post unrun, so a closure that
// captures the host never runs once the host is gone.
//
// post() and the posters that coalesce() makes: any thread. run() and
// close(): the host thread.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orlato {

class HostWork {
public:
    // `wake` posts HostMessage::Work to the host's loop; any thread calls it.
    explicit HostWork(std::function<void()> wake);

    // Queues `work` behind everything posted before it; after close() it is
    // dropped (destroyed on the posting thread).
    void post(std::function<void()> work);
    // Runs what was queued when it was called, in the order of posting. Work
    // posted meanwhile wakes the loop again and runs on the next call.
    void run();
    // Drops the queue and all later posts.
    void close();

private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_queue;
    bool m_closed = false;
};

// A poster of `drain` for a worker that only says "there is more to take"
// (the sessions' results, the pipe's requests, a change of settings.ini): as
// long as one post waits in the queue, further calls add nothing, since the
// one `drain` takes everything. Any thread.
std::function<void()> coalesce(const std::shared_ptr<HostWork>& work, std::function<void()> drain);

}  // namespace orlato
