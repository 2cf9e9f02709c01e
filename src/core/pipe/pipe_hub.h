#pragma once
// What the control pipe's connections share with each other and with the
// host: the clients list, the request queue to the host, and the broadcast
// ring with the state new connections are greeted with.
//
// Every member may be called from any thread; each holds its own lock only
// briefly and never waits for a client.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/dictation/dictation_types.h"
#include "core/pipe/pipe_events.h"

namespace orlato {

class PipeConnection;

// A line waiting to be written to a client, with the place it took among
// everything that was sent to clients: replies and events are written in
// the order they arrived.
struct PipeMessage {
    std::uint64_t order = 0;
    std::string line;
};

// The last 64 events, already serialized. Each connection reads it at its
// own position; one that fell more than 64 behind misses the oldest.
class PipeEventRing {
public:
    static constexpr std::size_t k_capacity = 64;

    // A new greeting comes with state events; it changes under the same lock
    // as the ring, so a new connection never misses a change that its
    // greeting does not show yet.
    void push(std::uint64_t order, std::string line, const std::optional<PipeGreeting>& greeting);
    struct Subscription {
        std::uint64_t position = 0;
        PipeGreeting greeting;
    };
    Subscription subscribe() const;
    // The order of the next event from the position on, first moving the
    // position past events that were overwritten; nothing when none is new.
    std::optional<std::uint64_t> next_order(std::uint64_t& position) const;
    // Takes that event (call after next_order gave one).
    std::string take(std::uint64_t& position) const;

private:
    mutable std::mutex m_mutex;
    std::array<PipeMessage, k_capacity> m_events;
    std::uint64_t m_pushed = 0;
    PipeGreeting m_greeting;
};

class PipeHub {
public:
    static constexpr std::size_t k_max_clients = 16;

    // The new client's number, or nothing when 16 are connected already.
    std::optional<std::uint64_t> add_client(std::weak_ptr<PipeConnection> connection);
    void remove_client(std::uint64_t client);
    void rename_client(std::uint64_t client, std::string name);
    // In the order they connected.
    std::vector<std::string> client_names() const;
    std::shared_ptr<PipeConnection> connection(std::uint64_t client) const;
    std::vector<std::shared_ptr<PipeConnection>> connections() const;
    // Forgets every client (the serving thread has ended).
    void clear_clients();

    void queue_request(PipeRequest request);
    std::optional<PipeRequest> take_request();

    // Stamps a message with its place among all messages to clients.
    std::uint64_t next_order() { return m_order.fetch_add(1, std::memory_order_relaxed); }
    PipeEventRing& events() { return m_events; }

private:
    struct Client {
        std::uint64_t number = 0;
        std::string name;
        std::weak_ptr<PipeConnection> connection;
    };

    mutable std::mutex m_clients_mutex;
    std::vector<Client> m_clients;
    std::uint64_t m_next_client = 1;

    std::mutex m_requests_mutex;
    std::deque<PipeRequest> m_requests;

    std::atomic<std::uint64_t> m_order{0};
    PipeEventRing m_events;
};

}  // namespace orlato
