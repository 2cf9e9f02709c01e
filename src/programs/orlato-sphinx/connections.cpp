#include "connections.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "core/engine/http_wire.h"

namespace orlato::sphinx {
namespace {

using Clock = std::chrono::steady_clock;

int poll_milliseconds(std::chrono::milliseconds wait) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the client left or stopped reading; nothing to tell it
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Reads one request and sends its answer. A client that keeps quiet past
// its time gets no answer: it is not waiting for one.
void serve_connection(int fd, ServerExchange& exchange, const ConnectionLimits& limits) {
    const auto pause_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.body_pause);
    timeval send_timeout{static_cast<time_t>(std::max<long long>(pause_seconds.count(), 1)), 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
    HttpLimits http_limits;
    http_limits.max_body = k_max_body;
    HttpRequestReader reader(http_limits);
    const Clock::time_point head_deadline = Clock::now() + limits.head_time;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const auto wait = reader.head_read() ? limits.body_pause
                                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   head_deadline - Clock::now());
        if (wait.count() <= 0) return;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, poll_milliseconds(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // closed early: nothing complete to answer
        switch (reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            case HttpRequestReader::Progress::NeedMore: continue;
            case HttpRequestReader::Progress::Bad: send_all(fd, ServerExchange::answer_bad_request(reader)); return;
            case HttpRequestReader::Progress::Done: send_all(fd, exchange.answer(reader)); return;
        }
    }
}

// The threads serving connections. Only the accepting thread starts and
// joins them; each marks itself finished as it ends.
class Connections {
public:
    Connections(ServerExchange& exchange, const ConnectionLimits& limits) : m_exchange(exchange), m_limits(limits) {}
    ~Connections() {
        for (Worker& worker : m_workers) worker.thread.join();
    }

    // Waits until fewer than the most connections are served, joining the
    // threads that have ended.
    void wait_for_room() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_active < m_limits.max_connections; });
        lock.unlock();
        join_finished();
    }

    // Serves the connection on a new thread, or here when none can start.
    void serve(int fd) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(m_mutex);
            ++m_active;
        }
        try {
            m_workers.push_back(Worker{std::thread([this, fd, finished] { run(fd, *finished); }), finished});
        } catch (const std::system_error&) {
            std::atomic<bool> done{false};
            run(fd, done);
        }
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void run(int fd, std::atomic<bool>& finished) {
        set_current_thread_name("orlato-connection");
        serve_connection(fd, m_exchange, m_limits);
        // Let the client read the whole answer before the connection closes.
        shutdown(fd, SHUT_WR);
        close(fd);
        finished = true;
        {
            std::lock_guard lock(m_mutex);
            --m_active;
        }
        m_changed.notify_all();
    }

    void join_finished() {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (*it->finished) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    ServerExchange& m_exchange;
    const ConnectionLimits m_limits;
    std::list<Worker> m_workers;  // the accepting thread's own
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_active = 0;  // guarded by m_mutex
};

}  // namespace

Status serve_connections(int listener, ServerExchange& exchange, const ConnectionLimits& limits) {
    Connections connections(exchange, limits);
    for (;;) {
        connections.wait_for_room();
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            return fail(std::string("accepting a connection failed: ") + std::strerror(errno));
        }
        connections.serve(client);
    }
}

}  // namespace orlato::sphinx
