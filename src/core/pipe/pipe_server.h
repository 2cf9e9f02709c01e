#pragma once
// The control pipe's server: the thread "orlato-api" serving every client
// through the local endpoint (platform/local_pipe.h), the clients list, the
// request queue to the host, the per-client reply queues and the broadcast
// ring. See control_pipe.h for what the host calls.

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/pipe/control_pipe.h"
#include "platform/local_pipe.h"

namespace orlato {

// Opens the endpoint; the real one is open_local_pipe for this copy's
// instance name, tests give their own transport.
using PipeTransportOpener = std::function<Result<std::unique_ptr<PipeRuntime>>(PipeAcceptor&)>;

struct PipeServerConfig {
    PipeTransportOpener open;
    // Called on the pipe's thread after a request was queued (queues the
    // host's drain of the requests on its work queue).
    std::function<void()> notify_host;
    // The program's log when empty.
    std::function<void(std::string_view)> log;
};

class PipeServer : public ControlPipe {
public:
    // Stops the server (stop_pipe_server) if it still runs.
    ~PipeServer() override = default;
    // Raises the shutdown signal and waits for the thread; every connection
    // ends. Harmless when repeated.
    virtual void stop_pipe_server() = 0;
    // True until the server stopped (by stop_pipe_server, or because the
    // endpoint failed, which is logged as "the local API stopped: ...").
    virtual bool running() const = 0;
};

// Opens the endpoint and starts the thread "orlato-api". A failure (the
// endpoint cannot be opened, the thread cannot start) comes back as the
// reason; the caller logs "the local API did not start: " + reason and the
// host runs without the pipe.
Result<std::unique_ptr<PipeServer>> start_pipe_server(PipeServerConfig config);

}  // namespace orlato
