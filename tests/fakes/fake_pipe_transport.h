#pragma once
// A stand-in for the local endpoint of the control pipe (platform/
// local_pipe.h): a runtime that runs posted work, and links that record
// what the core writes and let a test play the client.
//
// Single-threaded tests call run_pending() and the link's methods on their
// own thread, which then is the serving thread. Tests of the server thread
// let run() serve and reach the serving thread with on_serving_thread().

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_pipe.h"

namespace orlato {

class FakePipeRuntime;

class FakePipeLink : public PipeLink {
public:
    FakePipeLink(FakePipeRuntime& runtime, bool complete_writes);

    void write(std::string bytes) override;
    void close() override;

    // The client's side (serving thread): sends the bytes in pieces of at
    // most 4,096, as the adapters read them.
    void send(std::string_view bytes);
    // The client closes its end; the peer hears ended() once.
    void hang_up();
    // Finishes the write in flight, as the system does when the client reads.
    void complete_write();

    // Any thread.
    std::vector<std::string> writes() const;
    // Every line written so far, without line feeds.
    std::vector<std::string> lines() const;
    bool writing() const;
    bool closed() const;
    bool ended() const;
    // The core's side of the connection, until it ended.
    std::shared_ptr<PipePeer> peer() const { return m_peer; }

private:
    friend class FakePipeRuntime;

    FakePipeRuntime& m_runtime;
    const bool m_complete_writes;
    std::shared_ptr<PipePeer> m_peer;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_writes;
    bool m_writing = false;
    bool m_closed = false;
    bool m_ended = false;
};

class FakePipeRuntime : public PipeRuntime {
public:
    explicit FakePipeRuntime(PipeAcceptor& acceptor) : m_acceptor(acceptor) {}
    // Ends the connections still open, as a real endpoint does when it stops
    // serving: until then each link and its peer hold one another.
    ~FakePipeRuntime() override;

    // Runs posted work until stop(), then ends every connection.
    Status run() override;
    void post(std::function<void()> work) override;
    void stop() override;

    // run() returns this error at once instead of serving.
    void fail_run_with(std::string reason);
    // Links made from now on finish each write by themselves, through
    // posted work, as if the client read everything at once.
    void complete_writes(bool on) { m_complete_writes = on; }

    // A client connects (serving thread).
    std::shared_ptr<FakePipeLink> connect();
    // Runs the posted work, including work that it posts (test thread as
    // the serving thread). Gives the number of pieces of work run.
    std::size_t run_pending();
    // Runs the work on the serving thread while run() serves, and waits
    // for it. False when it did not run within 10 s.
    bool on_serving_thread(const std::function<void()>& work);

private:
    std::optional<std::function<void()>> next_work(bool wait);

    PipeAcceptor& m_acceptor;
    bool m_complete_writes = false;
    std::optional<std::string> m_failure;
    std::vector<std::shared_ptr<FakePipeLink>> m_links;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    bool m_stopped = false;
};

}  // namespace orlato
