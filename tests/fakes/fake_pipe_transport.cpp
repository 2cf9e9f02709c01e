#include "fakes/fake_pipe_transport.h"

#include <chrono>
#include <future>

namespace orlato {

FakePipeLink::FakePipeLink(FakePipeRuntime& runtime, bool complete_writes)
    : m_runtime(runtime), m_complete_writes(complete_writes) {}

void FakePipeLink::write(std::string bytes) {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_ended) return;
        m_writes.push_back(std::move(bytes));
        m_writing = true;
    }
    if (m_complete_writes) m_runtime.post([this] { complete_write(); });
}

void FakePipeLink::close() {
    const std::scoped_lock lock(m_mutex);
    m_closed = true;
}

void FakePipeLink::send(std::string_view bytes) {
    constexpr std::size_t k_piece = 4096;
    while (!bytes.empty() && m_peer && !closed()) {
        const std::string_view piece = bytes.substr(0, k_piece);
        bytes.remove_prefix(piece.size());
        m_peer->received(piece);
    }
}

void FakePipeLink::hang_up() {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_ended) return;
        m_ended = true;
    }
    // The adapter keeps the peer until ended() and lets it go afterwards.
    const std::shared_ptr<PipePeer> peer = std::move(m_peer);
    if (peer) peer->ended();
}

void FakePipeLink::complete_write() {
    {
        const std::scoped_lock lock(m_mutex);
        if (!m_writing || m_ended) return;
        m_writing = false;
    }
    if (m_peer) m_peer->written();
}

std::vector<std::string> FakePipeLink::writes() const {
    const std::scoped_lock lock(m_mutex);
    return m_writes;
}

std::vector<std::string> FakePipeLink::lines() const {
    std::vector<std::string> lines;
    for (const std::string& bytes : writes()) {
        std::size_t start = 0;
        for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
            lines.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        if (start < bytes.size()) lines.push_back(bytes.substr(start));
    }
    return lines;
}

bool FakePipeLink::writing() const {
    const std::scoped_lock lock(m_mutex);
    return m_writing;
}

bool FakePipeLink::closed() const {
    const std::scoped_lock lock(m_mutex);
    return m_closed;
}

bool FakePipeLink::ended() const {
    const std::scoped_lock lock(m_mutex);
    return m_ended;
}

FakePipeRuntime::~FakePipeRuntime() {
    for (const std::shared_ptr<FakePipeLink>& link : m_links) link->hang_up();
}

Status FakePipeRuntime::run() {
    {
        const std::scoped_lock lock(m_mutex);
        if (m_failure) return fail(*m_failure);
    }
    while (std::optional<std::function<void()>> work = next_work(true)) (*work)();
    for (const std::shared_ptr<FakePipeLink>& link : m_links) link->hang_up();
    m_links.clear();
    return {};
}

void FakePipeRuntime::post(std::function<void()> work) {
    {
        const std::scoped_lock lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_changed.notify_all();
}

void FakePipeRuntime::stop() {
    {
        const std::scoped_lock lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

void FakePipeRuntime::fail_run_with(std::string reason) {
    const std::scoped_lock lock(m_mutex);
    m_failure = std::move(reason);
}

std::shared_ptr<FakePipeLink> FakePipeRuntime::connect() {
    auto link = std::make_shared<FakePipeLink>(*this, m_complete_writes);
    m_links.push_back(link);
    link->m_peer = m_acceptor.connected(link);
    return link;
}

std::optional<std::function<void()>> FakePipeRuntime::next_work(bool wait) {
    std::unique_lock lock(m_mutex);
    if (wait) m_changed.wait(lock, [this] { return m_stopped || !m_work.empty(); });
    if (m_stopped || m_work.empty()) return std::nullopt;
    std::function<void()> work = std::move(m_work.front());
    m_work.pop_front();
    return work;
}

std::size_t FakePipeRuntime::run_pending() {
    std::size_t count = 0;
    while (std::optional<std::function<void()>> work = next_work(false)) {
        (*work)();
        ++count;
    }
    return count;
}

bool FakePipeRuntime::on_serving_thread(const std::function<void()>& work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([work, done] {
        work();
        done->set_value();
    });
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace orlato
