#pragma once
// An endpoint served on a thread of its own for the tests, with an acceptor
// whose peers the test chooses (an echo by default) and a journal of every
// callback, read by the test thread under a lock.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "platform/local_pipe.h"
#include "platform/local_pipe_client.h"
#include "support/eventually.h"

namespace orlato::test {

struct PipeJournal {
    int connected = 0;
    int ended = 0;
    int written = 0;
    std::size_t largest_piece = 0;
    std::vector<std::string> refused;
};

class RecordingAcceptor : public PipeAcceptor {
public:
    using MakePeer = std::function<std::shared_ptr<PipePeer>(std::shared_ptr<PipeLink>, RecordingAcceptor&)>;

    explicit RecordingAcceptor(MakePeer make_peer) : m_make_peer(std::move(make_peer)) {}

    std::shared_ptr<PipePeer> connected(std::shared_ptr<PipeLink> link) override {
        update([](PipeJournal& journal) { ++journal.connected; });
        return m_make_peer(std::move(link), *this);
    }
    void refused(std::string reason) override {
        update([&](PipeJournal& journal) { journal.refused.push_back(reason); });
    }

    template <class Change>
    void update(Change change) {
        std::lock_guard lock(m_mutex);
        change(m_journal);
    }
    PipeJournal journal() {
        std::lock_guard lock(m_mutex);
        return m_journal;
    }
    // Waits until the journal satisfies the condition.
    template <class Condition>
    bool eventually(Condition condition) {
        return testing_support::eventually([&] { return condition(journal()); });
    }

private:
    MakePeer m_make_peer;
    std::mutex m_mutex;
    PipeJournal m_journal;
};

// Writes back what it receives, one write in flight, the rest gathered.
class EchoPeer : public PipePeer {
public:
    EchoPeer(std::shared_ptr<PipeLink> link, RecordingAcceptor& acceptor)
        : m_link(std::move(link)), m_acceptor(acceptor) {}

    void received(std::string_view bytes) override {
        m_acceptor.update([&](PipeJournal& journal) {
            journal.largest_piece = std::max(journal.largest_piece, bytes.size());
        });
        m_pending.append(bytes);
        flush();
    }
    void written() override {
        m_acceptor.update([](PipeJournal& journal) { ++journal.written; });
        m_writing = false;
        flush();
    }
    void ended() override {
        m_acceptor.update([](PipeJournal& journal) { ++journal.ended; });
        m_link.reset();
    }

protected:
    void flush() {
        if (m_writing || m_pending.empty() || !m_link) return;
        m_writing = true;
        m_link->write(std::exchange(m_pending, {}));
    }

    std::shared_ptr<PipeLink> m_link;
    RecordingAcceptor& m_acceptor;
    std::string m_pending;
    bool m_writing = false;
};

inline RecordingAcceptor::MakePeer echo_peers() {
    return [](std::shared_ptr<PipeLink> link, RecordingAcceptor& acceptor) {
        return std::make_shared<EchoPeer>(std::move(link), acceptor);
    };
}

// An instance name no other test process uses at the same time.
inline std::string unique_instance() {
    std::random_device random;
    return "test-" + std::to_string(random()) + std::to_string(random());
}

// An opened endpoint whose run() goes on a thread of its own until stop().
class ServedPipe {
public:
    explicit ServedPipe(std::unique_ptr<PipeRuntime> runtime) : m_runtime(std::move(runtime)) {
        m_thread = std::thread([this] {
            set_current_thread_name("orlato-api");
            Status result = m_runtime->run();
            std::lock_guard lock(m_mutex);
            m_result = std::move(result);
        });
    }
    ~ServedPipe() { stop(); }
    // Stops serving; run()'s result.
    Status stop() {
        if (m_thread.joinable()) {
            m_runtime->stop();
            m_thread.join();
        }
        return m_result.value_or(Status{});
    }
    // Waits for run() to return by itself.
    std::optional<Status> wait_for_return(std::chrono::milliseconds limit) {
        if (!testing_support::eventually([&] { return done(); }, limit)) return std::nullopt;
        m_thread.join();
        return m_result;
    }
    PipeRuntime& runtime() { return *m_runtime; }

private:
    bool done() {
        std::lock_guard lock(m_mutex);
        return m_result.has_value();
    }
    std::unique_ptr<PipeRuntime> m_runtime;
    std::mutex m_mutex;
    std::optional<Status> m_result;
    std::thread m_thread;
};

}  // namespace orlato::test
