#include "core/pipe/pipe_service.h"

#include "core/pipe/pipe_connection.h"
#include "core/pipe/pipe_events.h"

namespace orlato {

PipeService::PipeService(std::function<void()> notify_host, std::function<void(std::string_view)> log)
    : m_notify_host(std::move(notify_host)), m_log(std::move(log)) {}

void PipeService::attach(PipeRuntime* runtime) {
    const std::scoped_lock lock(m_runtime_mutex);
    m_runtime = runtime;
}

std::shared_ptr<PipePeer> PipeService::connected(std::shared_ptr<PipeLink> link) {
    auto connection = std::make_shared<PipeConnection>(m_hub, std::move(link), m_notify_host);
    connection->open();
    return connection;
}

void PipeService::refused(std::string reason) {
    if (m_log) m_log("the local API turned a connection away: " + reason);
}

void PipeService::send_error(std::uint64_t client, PipeErrorCode code, std::string message,
                             std::optional<std::string> id) {
    const std::shared_ptr<PipeConnection> connection = m_hub->connection(client);
    if (!connection) return;
    const PipeErrorEvent error{.code = code, .message = std::move(message), .id = std::move(id)};
    if (connection->queue_reply(pipe_event_line(error))) wake();
}

void PipeService::broadcast(const PipeEvent& event) {
    {
        const std::scoped_lock lock(m_runtime_mutex);
        if (m_runtime == nullptr) return;
    }
    std::optional<PipeGreeting> greeting;
    if (const auto* state = std::get_if<PipeStateEvent>(&event)) {
        greeting = PipeGreeting{.listening = state->listening,
                                .mode = state->listening ? state->mode : std::nullopt};
    }
    m_hub->events().push(m_hub->next_order(), pipe_event_line(event), greeting);
    wake();
}

void PipeService::wake() {
    if (m_wake_pending->exchange(true)) return;
    const std::scoped_lock lock(m_runtime_mutex);
    if (m_runtime == nullptr) {
        m_wake_pending->store(false);
        return;
    }
    m_runtime->post([hub = m_hub, pending = m_wake_pending] {
        pending->store(false);
        for (const std::shared_ptr<PipeConnection>& connection : hub->connections()) connection->pump();
    });
}

}  // namespace orlato
