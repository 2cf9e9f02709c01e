#include "connections.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/thread_name.h"
#include "core/engine/http_wire.h"

namespace orlato::sphinx {
namespace {

using Clock = std::chrono::steady_clock;

int poll_milliseconds(std::chrono::milliseconds wait) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void send_all(int fd, std::string_view bytes, int flags = 0) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the client left or stopped reading; nothing to tell it
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// One served connection, shared by its thread and the accepting thread.
// The accepting thread may let it go while it has not shown the key; the
// mutex makes that and the key's arrival, and the closing of the socket,
// happen one at a time, so a socket number is never shut after its reuse.
struct Slot {
    enum class Phase { Unproven, Proven, LetGo };

    explicit Slot(int socket) : fd(socket) {}

    // The connection's thread: true when the key may count, false when the
    // connection was let go first.
    bool prove() {
        std::lock_guard lock(mutex);
        if (phase == Phase::LetGo) return false;
        phase = Phase::Proven;
        return true;
    }
    bool let_go_if_unproven() {
        std::lock_guard lock(mutex);
        if (phase != Phase::Unproven || closed) return false;
        phase = Phase::LetGo;
        // Wakes the connection's thread from its wait with an end of input.
        shutdown(fd, SHUT_RD);
        return true;
    }
    bool is_let_go() {
        std::lock_guard lock(mutex);
        return phase == Phase::LetGo;
    }
    bool is_unproven() {
        std::lock_guard lock(mutex);
        return phase == Phase::Unproven && !closed;
    }
    void close_socket() {
        // Let the client read the whole answer before the connection closes.
        shutdown(fd, SHUT_WR);
        drain_input();
        std::lock_guard lock(mutex);
        close(fd);
        closed = true;
    }

    // A refusal may come before the client sent all of its request. Closing
    // with its bytes unread would make the system reset the connection, and
    // the client could lose the answer it has not read yet; so what still
    // comes is read and dropped for a short while.
    void drain_input() {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
        std::size_t dropped = 0;
        char buffer[16 * 1024];
        while (dropped < 4 * 1024 * 1024) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return;
            pollfd readable{fd, POLLIN, 0};
            const int ready = poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return;  // the client has closed its side
            dropped += static_cast<std::size_t>(got);
        }
    }

    const int fd;
    const Clock::time_point accepted = Clock::now();
    std::atomic<bool> finished{false};
    std::mutex mutex;
    Phase phase = Phase::Unproven;  // guarded by mutex
    bool closed = false;            // guarded by mutex
};

std::chrono::milliseconds body_allowance(const HttpRequestReader& reader, const ConnectionLimits& limits) {
    std::size_t length = k_max_body;  // chunked: as long as the longest body
    if (std::optional<std::string_view> value = reader.header("Content-Length")) {
        if (std::optional<std::uint64_t> parsed = parse_decimal(trim_ascii(*value))) {
            length = static_cast<std::size_t>(std::min<std::uint64_t>(*parsed, k_max_body));
        }
    }
    return limits.body_time + std::chrono::milliseconds(length * 1000 / limits.least_body_rate);
}

// Reads one request and sends its answer. A client that keeps quiet past
// its time gets no answer: it is not waiting for one.
void serve_connection(Slot& slot, ServerExchange& exchange, const ConnectionLimits& limits) {
    const int fd = slot.fd;
    const auto send_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.body_time);
    timeval send_timeout{static_cast<time_t>(std::max<long long>(send_seconds.count(), 1)), 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
    HttpLimits http_limits;
    http_limits.max_body = k_max_body;
    HttpRequestReader reader(http_limits);
    Clock::time_point deadline = slot.accepted + limits.head_time;
    bool proven = false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (wait.count() <= 0) return;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, poll_milliseconds(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Let go for a newer connection: say so, the client may try again.
            if (slot.is_let_go()) send_all(fd, ServerExchange::answer_busy());
            return;  // else closed early: nothing complete to answer
        }
        const HttpRequestReader::Progress progress =
            reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        const bool too_large = progress == HttpRequestReader::Progress::Bad &&
                               reader.error() == "the request body is too large";
        if (progress == HttpRequestReader::Progress::Bad && !too_large) {
            send_all(fd, ServerExchange::answer_bad_request(reader));
            return;
        }
        if (!proven && reader.head_read()) {
            // Nothing of a request without the key is read further or acted on.
            if (!exchange.access().admits(reader)) {
                send_all(fd, ServerExchange::answer_unauthorized());
                return;
            }
            if (!slot.prove()) {
                send_all(fd, ServerExchange::answer_busy());
                return;
            }
            proven = true;
            deadline = Clock::now() + body_allowance(reader, limits);
        }
        switch (progress) {
            case HttpRequestReader::Progress::NeedMore: continue;
            case HttpRequestReader::Progress::Bad: send_all(fd, ServerExchange::answer_bad_request(reader)); return;
            case HttpRequestReader::Progress::Done: send_all(fd, exchange.answer(reader)); return;
        }
    }
}

// The threads serving connections. Only the accepting thread starts, lets
// go and joins them; each marks itself finished as it ends.
class Connections {
public:
    Connections(ServerExchange& exchange, const ConnectionLimits& limits) : m_exchange(exchange), m_limits(limits) {}
    ~Connections() {
        for (Worker& worker : m_workers) worker.thread.join();
    }

    // Serves the accepted connection, making room for it first when every
    // place is taken.
    void admit(int fd) {
        join_finished();
        // Those let go are ending and hold no place any more.
        std::size_t held = 0;
        for (Worker& worker : m_workers) {
            if (!worker.slot->finished && !worker.slot->is_let_go()) ++held;
        }
        if (held >= m_limits.max_connections && !let_go_oldest_unproven()) {
            // Every served client has shown the key; this one must wait its turn.
            send_all(fd, ServerExchange::answer_busy(), MSG_DONTWAIT);
            shutdown(fd, SHUT_WR);
            close(fd);
            return;
        }
        serve(fd);
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<Slot> slot;
    };

    bool let_go_oldest_unproven() {
        Slot* oldest = nullptr;
        for (Worker& worker : m_workers) {
            Slot& slot = *worker.slot;
            if (slot.finished || !slot.is_unproven()) continue;
            if (!oldest || slot.accepted < oldest->accepted) oldest = &slot;
        }
        return oldest && oldest->let_go_if_unproven();
    }

    // Serves the connection on a new thread, or here when none can start.
    void serve(int fd) {
        auto slot = std::make_shared<Slot>(fd);
        try {
            m_workers.push_back(Worker{std::thread([this, slot] { run(*slot); }), slot});
        } catch (const std::system_error&) {
            run(*slot);
        }
    }

    void run(Slot& slot) {
        set_current_thread_name("orlato-connection");
        serve_connection(slot, m_exchange, m_limits);
        slot.close_socket();
        slot.finished = true;
    }

    void join_finished() {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->slot->finished) {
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
};

}  // namespace

Status serve_connections(int listener, ServerExchange& exchange, const ConnectionLimits& limits) {
    Connections connections(exchange, limits);
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: give the served connections a moment to end.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return fail(std::string("accepting a connection failed: ") + std::strerror(errno));
        }
        connections.admit(client);
    }
}

}  // namespace orlato::sphinx
