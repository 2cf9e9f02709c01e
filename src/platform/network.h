#pragma once
// Loopback TCP, as the engine runner uses it to talk to its servers: a free
// port to give a server, a connection to it, and whether a process has
// connections open (a client is served or a request runs), and who listens
// at a port.
//
// Any thread may call these functions; one LoopbackSocket belongs to one
// thread at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

// A TCP port on 127.0.0.1 that was free a moment ago: a listener bound to port
// 0, its port read and the listener closed.
Result<std::uint16_t> free_loopback_port();

// Why a send or a read failed: the deadline passed first (the peer took in
// or sent nothing more in time: a server that hangs), or the system's reason.
struct SocketFailure {
    bool timed_out = false;
    Error error;  // the system's reason; empty text for a time-out
};
template <class T>
using SocketResult = std::expected<T, SocketFailure>;

// A connected TCP socket to 127.0.0.1. Closed when the object goes.
//
// Both calls take one deadline for the whole call, not for each read: a peer
// that sends a byte now and then cannot stretch an answer beyond it.
class LoopbackSocket {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~LoopbackSocket() = default;
    virtual SocketResult<void> send_all(std::string_view bytes, Deadline deadline) = 0;
    // Reads until the peer closes the connection.
    virtual SocketResult<std::string> read_to_close(Deadline deadline) = 0;
};

// Connects to 127.0.0.1 and the port, giving up after the limit.
Result<std::unique_ptr<LoopbackSocket>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

// True when the process has a TCP connection in a state other than closed,
// listening or time-wait (Windows: delete-TCB as well): a client is connected
// or a request runs. Windows reads the IPv4 table; Linux reads IPv4 and IPv6.
Result<bool> has_open_connections(std::uint32_t pid);

// Who listens at the TCP port on this machine: the process, another process
// (so a connection there does not reach it), or nobody the system names.
// Unknown also when the table cannot be read; Wine 8 lists no owners.
enum class PortListener : std::uint8_t { Process, Other, Unknown };
PortListener port_listener(std::uint16_t port, std::uint32_t pid);

}  // namespace orlato
