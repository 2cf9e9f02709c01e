#pragma once
// A control pipe for host tests: requests the test queues, and the errors
// and events the host sent, kept in order. Shared state outlives the server
// object the host owns (and destroys when it stops the pipe).

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pipe/pipe_server.h"

namespace orlato {

struct FakePipeError {
    std::uint64_t client = 0;
    PipeErrorCode code = PipeErrorCode::InvalidJson;
    std::string message;
    std::optional<std::string> id;
    bool operator==(const FakePipeError&) const = default;
};

struct FakePipeRecord {
    std::deque<PipeRequest> requests;
    std::vector<FakePipeError> errors;
    std::vector<PipeEvent> events;
    int started = 0;
    int stopped = 0;
};

class FakeControlPipe final : public PipeServer {
public:
    explicit FakeControlPipe(std::shared_ptr<FakePipeRecord> record) : m_record(std::move(record)) {}
    ~FakeControlPipe() override { stop_pipe_server(); }

    std::optional<PipeRequest> take_request() override {
        if (m_record->requests.empty()) return std::nullopt;
        PipeRequest next = m_record->requests.front();
        m_record->requests.pop_front();
        return next;
    }
    void send_error(std::uint64_t client, PipeErrorCode code, std::string message,
                    std::optional<std::string> id) override {
        m_record->errors.push_back({client, code, std::move(message), std::move(id)});
    }
    void broadcast(const PipeEvent& event) override {
        if (m_running) m_record->events.push_back(event);
    }
    std::vector<std::string> client_names() const override { return {}; }
    void stop_pipe_server() override {
        if (!m_running) return;
        m_running = false;
        ++m_record->stopped;
    }
    bool running() const override { return m_running; }

private:
    std::shared_ptr<FakePipeRecord> m_record;
    bool m_running = true;
};

}  // namespace orlato
