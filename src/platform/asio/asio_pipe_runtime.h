#pragma once
// What the control pipe's endpoint does the same way on both systems: one
// connection over an Asio stream (a Unix socket, a named pipe instance) and
// the runtime that serves all of them on the calling thread. The adapters add
// only how a connection is made and checked.
//
// Serving thread only, except AsioPipeRuntime::post() and stop().
//
// Asio is used through its error_code overloads; what can still throw (a
// handler of ours running out of memory) is caught in run().

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/local_pipe.h"

namespace orlato {

// A connection as the runtime sees it: something to end when serving stops.
class AsioPipeConnection {
public:
    virtual ~AsioPipeConnection() = default;
    // Closes the stream and tells the peer at once (its ended(), if due).
    virtual void end_now() = 0;
};

// The connections that are still open, kept so that none outlives serving:
// a stream must be closed while its io_context still exists.
class AsioPipeConnections {
public:
    void add(std::shared_ptr<AsioPipeConnection> connection) {
        AsioPipeConnection* key = connection.get();
        m_open.emplace(key, std::move(connection));
    }
    void remove(AsioPipeConnection* connection) { m_open.erase(connection); }
    void end_all() {
        auto open = std::move(m_open);
        m_open.clear();
        for (auto& entry : open) entry.second->end_now();
    }

private:
    std::unordered_map<AsioPipeConnection*, std::shared_ptr<AsioPipeConnection>> m_open;
};

// One connected client over a stream with async_read_some and async_write.
template <class Stream>
class StreamPipeLink final : public PipeLink,
                             public AsioPipeConnection,
                             public std::enable_shared_from_this<StreamPipeLink<Stream>> {
public:
    StreamPipeLink(Stream stream, AsioPipeConnections& connections)
        : m_stream(std::move(stream)), m_connections(connections) {}

    // Hands the connection to its peer (none: the core did not take it) and
    // starts reading.
    void start(std::shared_ptr<PipePeer> peer) {
        m_peer = std::move(peer);
        if (!m_peer) {
            end_now();
            return;
        }
        read_next();
    }

    void write(std::string bytes) override {
        // A second write while one is in flight breaks the contract; the
        // stream would interleave the two, so it is not started.
        if (m_state != State::Open || m_write_in_flight) return;
        m_out = std::move(bytes);
        m_write_in_flight = true;
        asio::async_write(*m_stream, asio::buffer(m_out),
                          [self = this->shared_from_this()](const asio::error_code& error, std::size_t) {
                              self->on_written(error);
                          });
    }

    void close() override {
        if (m_state != State::Open) return;
        m_state = State::Closing;
        // The peer hears ended() from the runtime's loop rather than from
        // inside its own call to close().
        if (!m_write_in_flight)
            asio::post(m_stream->get_executor(), [self = this->shared_from_this()] { self->end_now(); });
    }

    void end_now() override {
        if (m_state == State::Ended) return;
        auto self = this->shared_from_this();
        m_state = State::Ended;
        asio::error_code ignored;
        m_stream->close(ignored);
        // The stream goes now, while its io_context is certain to exist; the
        // link itself may be kept by the core for longer.
        m_stream.reset();
        m_connections.remove(this);
        if (auto peer = std::move(m_peer)) peer->ended();
    }

private:
    enum class State { Open, Closing, Ended };

    void read_next() {
        m_stream->async_read_some(asio::buffer(m_in), [self = this->shared_from_this()](
                                                          const asio::error_code& error, std::size_t size) {
            self->on_read(error, size);
        });
    }

    void on_read(const asio::error_code& error, std::size_t size) {
        // After close() nothing more is handed on; the stream is closed once
        // the write in flight is done.
        if (m_state != State::Open) return;
        if (error) {
            end_now();
            return;
        }
        m_peer->received(std::string_view(m_in.data(), size));
        if (m_state == State::Open) read_next();
    }

    void on_written(const asio::error_code& error) {
        m_write_in_flight = false;
        if (m_state == State::Ended) return;
        if (error || m_state == State::Closing) {
            end_now();
            return;
        }
        m_peer->written();
    }

    std::optional<Stream> m_stream;
    AsioPipeConnections& m_connections;
    std::shared_ptr<PipePeer> m_peer;
    State m_state = State::Open;
    bool m_write_in_flight = false;
    std::array<char, 4096> m_in{};
    std::string m_out;
};

// The runtime: one io_context run by run() on the calling thread. A system's
// endpoint starts accepting in start_serving() and closes its listener in
// stop_serving(); both run on the serving thread.
class AsioPipeRuntime : public PipeRuntime {
public:
    Status run() override {
        auto keep_running = asio::make_work_guard(m_io);
        try {
            start_serving();
            m_io.run();
        } catch (const std::exception& e) {
            m_failure = Error{ErrorKind::Other, std::string("serving the pipe failed: ") + e.what()};
        }
        stop_serving();
        m_connections.end_all();
        if (m_failure) return std::unexpected(*m_failure);
        return {};
    }

    void post(std::function<void()> work) override { asio::post(m_io, std::move(work)); }

    void stop() override { m_io.stop(); }

protected:
    explicit AsioPipeRuntime(PipeAcceptor& acceptor) : m_acceptor(acceptor) {}

    virtual void start_serving() = 0;
    virtual void stop_serving() = 0;

    // Ends run() with this error.
    void fail_serving(Error error) {
        m_failure = std::move(error);
        m_io.stop();
    }

    // A client that passed the system's checks: the core gets its link.
    template <class Stream>
    void hand_over(Stream stream) {
        auto link = std::make_shared<StreamPipeLink<Stream>>(std::move(stream), m_connections);
        m_connections.add(link);
        link->start(m_acceptor.connected(link));
    }

    // Declared first, so that it is destroyed after every stream of the
    // derived endpoint.
    asio::io_context m_io{1};
    PipeAcceptor& m_acceptor;

private:
    AsioPipeConnections m_connections;
    std::optional<Error> m_failure;
};

}  // namespace orlato
