#pragma once
// The connections of the speech server. Each accepted connection is served
// on a thread of its own ("orlato-connection"), so that a client that
// connects and sends nothing, or sends slowly, holds up only itself: the
// health check and the transcriptions of other clients are answered
// meanwhile. Decoding still happens one request at a time, behind the
// exchange's lock.
//
// Any local process can connect, so every wait is bounded: the request head
// must arrive soon after the connection is accepted, a body may not pause for
// long, and only so many connections are served at once; further ones wait
// in the listen queue until a served one ends.

#include <chrono>
#include <cstddef>

#include "base/error.h"
#include "server_exchange.h"

namespace orlato::sphinx {

struct ConnectionLimits {
    // From accepting the connection to the end of the request head. The
    // program sends its head in one piece right after connecting; a client
    // that has sent no complete head by then is not talking to us.
    std::chrono::milliseconds head_time{std::chrono::seconds(5)};
    // The longest pause while the body arrives, and while the answer is sent.
    std::chrono::milliseconds body_pause{std::chrono::seconds(30)};
    // Connections served at the same time.
    std::size_t max_connections = 32;
};

// Accepts connections on the listening socket and serves each on its own
// thread. Returns only when accepting fails for good ("accepting a
// connection failed: " + reason), after the connections being served have
// ended.
Status serve_connections(int listener, ServerExchange& exchange, const ConnectionLimits& limits);

}  // namespace orlato::sphinx
