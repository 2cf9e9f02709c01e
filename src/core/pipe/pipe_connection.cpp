#include "core/pipe/pipe_connection.h"

#include <variant>

#include "core/pipe/pipe_request.h"

namespace orlato {

PipeConnection::PipeConnection(std::shared_ptr<PipeHub> hub, std::shared_ptr<PipeLink> link,
                               std::function<void()> notify_host)
    : m_hub(std::move(hub)), m_link(std::move(link)), m_notify_host(std::move(notify_host)) {
    m_sink = [this](const PipeLine& line) { handle(line); };
}

void PipeConnection::open() {
    m_client = m_hub->add_client(weak_from_this());
    if (!m_client) {
        m_phase = Phase::Refused;
        const PipeErrorEvent refusal{.code = PipeErrorCode::TooManyClients,
                                     .message = "Orlato serves at most " +
                                                std::to_string(PipeHub::k_max_clients) + " programs at once",
                                     .id = std::nullopt};
        start_write(pipe_event_line(refusal));
        m_link->close();
        return;
    }
    m_phase = Phase::Open;
    const PipeEventRing::Subscription subscription = m_hub->events().subscribe();
    m_ring_position = subscription.position;
    start_write(pipe_hello_line(subscription.greeting));
}

bool PipeConnection::queue_reply(std::string line) {
    const std::scoped_lock lock(m_replies_mutex);
    if (m_replies.size() >= k_reply_capacity) return false;
    m_replies.push_back(PipeMessage{.order = m_hub->next_order(), .line = std::move(line)});
    return true;
}

void PipeConnection::start_write(std::string line) {
    m_writing = true;
    m_link->write(std::move(line));
}

void PipeConnection::pump() {
    if (m_phase != Phase::Open || m_writing) return;
    std::optional<std::uint64_t> reply_order;
    {
        const std::scoped_lock lock(m_replies_mutex);
        if (!m_replies.empty()) reply_order = m_replies.front().order;
    }
    const std::optional<std::uint64_t> event_order = m_hub->events().next_order(m_ring_position);
    if (!reply_order && !event_order) return;
    if (reply_order && (!event_order || *reply_order < *event_order)) {
        std::string line;
        {
            const std::scoped_lock lock(m_replies_mutex);
            line = std::move(m_replies.front().line);
            m_replies.pop_front();
        }
        start_write(std::move(line));
        return;
    }
    start_write(m_hub->events().take(m_ring_position));
}

void PipeConnection::answer(const PipeErrorEvent& error) {
    queue_reply(pipe_event_line(error));
    pump();
}

void PipeConnection::handle(const PipeLine& line) {
    if (line.too_long) {
        answer(pipe_line_too_long_error());
        return;
    }
    PipeLineResult result = read_pipe_line(line.text);
    if (auto* hello = std::get_if<PipeHello>(&result)) {
        if (hello->name) m_hub->rename_client(*m_client, std::move(*hello->name));
    } else if (auto* request = std::get_if<PipeRequest>(&result)) {
        request->client = *m_client;
        m_hub->queue_request(std::move(*request));
        if (m_notify_host) m_notify_host();
    } else if (const auto* error = std::get_if<PipeErrorEvent>(&result)) {
        answer(*error);
    }
}

void PipeConnection::received(std::string_view bytes) {
    if (m_phase != Phase::Open) return;
    m_lines.feed(bytes, m_sink);
}

void PipeConnection::written() {
    m_writing = false;
    pump();
}

void PipeConnection::ended() {
    const Phase phase = m_phase;
    m_phase = Phase::Ended;
    if (phase != Phase::Open) return;
    // A last line without a line feed still counts; its answer, if any, has
    // nowhere to go.
    m_lines.finish(m_sink);
    m_hub->remove_client(*m_client);
}

}  // namespace orlato
