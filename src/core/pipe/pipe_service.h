#pragma once
// The control pipe without its thread: accepts connections from the
// endpoint's runtime and offers the host's side (ControlPipe). PipeServer
// runs it on "orlato-api"; tests drive it with a fake runtime on their own
// thread.
//
// Threads: the PipeAcceptor members run on the serving thread; the
// ControlPipe members on any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/pipe/control_pipe.h"
#include "core/pipe/pipe_hub.h"
#include "platform/local_pipe.h"

namespace orlato {

class PipeService : public PipeAcceptor, public ControlPipe {
public:
    PipeService(std::function<void()> notify_host, std::function<void(std::string_view)> log);

    // Where work for the serving thread is posted; null when nothing serves
    // any more, after which broadcasts do nothing. Any thread.
    void attach(PipeRuntime* runtime);
    // Forgets every client once the serving thread is done with them.
    void forget_clients() { m_hub->clear_clients(); }

    std::shared_ptr<PipePeer> connected(std::shared_ptr<PipeLink> link) override;
    void refused(std::string reason) override;

    std::optional<PipeRequest> take_request() override { return m_hub->take_request(); }
    void send_error(std::uint64_t client, PipeErrorCode code, std::string message,
                    std::optional<std::string> id) override;
    void broadcast(const PipeEvent& event) override;
    std::vector<std::string> client_names() const override { return m_hub->client_names(); }

private:
    // Has the serving thread write what waits for every connection; one
    // wake-up is pending at most, however many messages arrive meanwhile.
    void wake();

    std::shared_ptr<PipeHub> m_hub = std::make_shared<PipeHub>();
    std::function<void()> m_notify_host;
    std::function<void(std::string_view)> m_log;

    std::mutex m_runtime_mutex;
    PipeRuntime* m_runtime = nullptr;
    std::shared_ptr<std::atomic<bool>> m_wake_pending = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orlato
