#include "core/pipe/pipe_server.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/pipe/pipe_service.h"

namespace orlato {

namespace {

class ServingPipe final : public PipeServer {
public:
    explicit ServingPipe(PipeServerConfig config)
        : m_log(config.log ? std::move(config.log) : [](std::string_view message) { log(message); }),
          m_service(std::move(config.notify_host), m_log) {}

    ~ServingPipe() override { stop_pipe_server(); }

    Status start(const PipeTransportOpener& open) {
        Result<std::unique_ptr<PipeRuntime>> runtime = open(m_service);
        if (!runtime) return std::unexpected(runtime.error());
        m_runtime = std::move(*runtime);
        m_service.attach(m_runtime.get());
        m_running = true;
        try {
            m_thread = std::thread([this] { serve(); });
        } catch (const std::system_error& e) {
            m_running = false;
            m_service.attach(nullptr);
            return fail(std::string("starting the thread failed: ") + e.what());
        }
        return {};
    }

    void stop_pipe_server() override {
        const std::scoped_lock lock(m_stop_mutex);
        if (!m_thread.joinable()) return;
        m_runtime->stop();
        m_thread.join();
    }

    bool running() const override { return m_running; }

    std::optional<PipeRequest> take_request() override { return m_service.take_request(); }
    void send_error(std::uint64_t client, PipeErrorCode code, std::string message,
                    std::optional<std::string> id) override {
        m_service.send_error(client, code, std::move(message), std::move(id));
    }
    void broadcast(const PipeEvent& event) override { m_service.broadcast(event); }
    std::vector<std::string> client_names() const override { return m_service.client_names(); }

private:
    void serve() {
        set_current_thread_name("orlato-api");
        const Status served = m_runtime->run();
        // Work posted from now on would never run; broadcasts stop here.
        m_service.attach(nullptr);
        m_service.forget_clients();
        m_running = false;
        if (!served) m_log("the local API stopped: " + served.error().text);
    }

    std::function<void(std::string_view)> m_log;
    PipeService m_service;
    std::unique_ptr<PipeRuntime> m_runtime;
    std::atomic<bool> m_running{false};
    std::mutex m_stop_mutex;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<PipeServer>> start_pipe_server(PipeServerConfig config) {
    if (!config.open) return fail("no local endpoint to serve");
    const PipeTransportOpener open = std::move(config.open);
    auto server = std::make_unique<ServingPipe>(std::move(config));
    if (Status started = server->start(open); !started) return std::unexpected(started.error());
    return std::unique_ptr<PipeServer>(std::move(server));
}

}  // namespace orlato
