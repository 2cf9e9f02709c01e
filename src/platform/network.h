#pragma once
// Loopback TCP, as the engine runner uses it to talk to its servers: a free
// port to give a server, a connection to it, and whether a process has
// connections open (a client is served or a request runs).
//
// Any thread may call these functions; one LoopbackSocket belongs to one
// thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

// A TCP port on 127.0.0.1 that was free a moment ago: a listener bound to port
// 0, its port read and the listener closed.
Result<std::uint16_t> free_loopback_port();

// A connected TCP socket to 127.0.0.1. Closed when the object goes.
class LoopbackSocket {
public:
    virtual ~LoopbackSocket() = default;
    virtual Status send_all(std::string_view bytes) = 0;
    // Bounds every later read by this time (a fraction counts as a whole
    // millisecond).
    virtual Status set_receive_limit(std::chrono::milliseconds limit) = 0;
    // Reads until the peer closes the connection. A read that waits longer
    // than the receive limit fails.
    virtual Result<std::string> read_to_close() = 0;
};

// Connects to 127.0.0.1 and the port, giving up after the limit.
Result<std::unique_ptr<LoopbackSocket>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

// True when the process has a TCP connection in a state other than closed,
// listening or time-wait (Windows: delete-TCB as well): a client is connected
// or a request runs. Windows reads the IPv4 table; Linux reads IPv4 and IPv6.
Result<bool> has_open_connections(std::uint32_t pid);

}  // namespace orlato
