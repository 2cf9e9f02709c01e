#include "core/pipe/pipe_hub.h"

#include <algorithm>

namespace orlato {

namespace {

constexpr std::string_view k_unnamed = "Unnamed program";

}  // namespace

void PipeEventRing::push(std::uint64_t order, std::string line, const std::optional<PipeGreeting>& greeting) {
    const std::scoped_lock lock(m_mutex);
    m_events[m_pushed % k_capacity] = PipeMessage{.order = order, .line = std::move(line)};
    ++m_pushed;
    if (greeting) m_greeting = *greeting;
}

PipeEventRing::Subscription PipeEventRing::subscribe() const {
    const std::scoped_lock lock(m_mutex);
    return Subscription{.position = m_pushed, .greeting = m_greeting};
}

std::optional<std::uint64_t> PipeEventRing::next_order(std::uint64_t& position) const {
    const std::scoped_lock lock(m_mutex);
    if (m_pushed - position > k_capacity) position = m_pushed - k_capacity;
    if (position >= m_pushed) return std::nullopt;
    return m_events[position % k_capacity].order;
}

std::string PipeEventRing::take(std::uint64_t& position) const {
    const std::scoped_lock lock(m_mutex);
    if (m_pushed - position > k_capacity) position = m_pushed - k_capacity;
    if (position >= m_pushed) return {};
    return m_events[position++ % k_capacity].line;
}

std::optional<std::uint64_t> PipeHub::add_client(std::weak_ptr<PipeConnection> connection) {
    const std::scoped_lock lock(m_clients_mutex);
    if (m_clients.size() >= k_max_clients) return std::nullopt;
    const std::uint64_t number = m_next_client++;
    m_clients.push_back(
        Client{.number = number, .name = std::string(k_unnamed), .connection = std::move(connection)});
    return number;
}

void PipeHub::remove_client(std::uint64_t client) {
    const std::scoped_lock lock(m_clients_mutex);
    std::erase_if(m_clients, [client](const Client& entry) { return entry.number == client; });
}

void PipeHub::rename_client(std::uint64_t client, std::string name) {
    const std::scoped_lock lock(m_clients_mutex);
    for (Client& entry : m_clients) {
        if (entry.number == client) entry.name = std::move(name);
    }
}

std::vector<std::string> PipeHub::client_names() const {
    const std::scoped_lock lock(m_clients_mutex);
    std::vector<std::string> names;
    names.reserve(m_clients.size());
    for (const Client& entry : m_clients) names.push_back(entry.name);
    return names;
}

std::shared_ptr<PipeConnection> PipeHub::connection(std::uint64_t client) const {
    const std::scoped_lock lock(m_clients_mutex);
    for (const Client& entry : m_clients) {
        if (entry.number == client) return entry.connection.lock();
    }
    return nullptr;
}

std::vector<std::shared_ptr<PipeConnection>> PipeHub::connections() const {
    const std::scoped_lock lock(m_clients_mutex);
    std::vector<std::shared_ptr<PipeConnection>> live;
    live.reserve(m_clients.size());
    for (const Client& entry : m_clients) {
        if (auto connection = entry.connection.lock()) live.push_back(std::move(connection));
    }
    return live;
}

void PipeHub::clear_clients() {
    const std::scoped_lock lock(m_clients_mutex);
    m_clients.clear();
}

void PipeHub::queue_request(PipeRequest request) {
    const std::scoped_lock lock(m_requests_mutex);
    m_requests.push_back(std::move(request));
}

std::optional<PipeRequest> PipeHub::take_request() {
    const std::scoped_lock lock(m_requests_mutex);
    if (m_requests.empty()) return std::nullopt;
    PipeRequest request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

}  // namespace orlato
