#pragma once
// The connections of the speech server. Each accepted connection is served
// on a thread of its own ("orlato-connection"), so that a client that
// connects and sends nothing, or sends slowly, holds up only itself: the
// health check and the transcriptions of other clients are answered
// meanwhile. Decoding still happens one request at a time, behind the
// exchange's lock.
//
// Any local process can connect, so every wait is bounded. The request head
// must arrive soon after the connection is accepted and must carry the key
// (401 otherwise, before any of the body is read); the body must keep to a
// least rate; one request is served per connection, which then closes, so no
// connection idles between requests. At most so many connections are served
// at once. When all are taken, the oldest that has not yet shown the key is
// let go with 503, so that strangers who connect and trickle bytes cannot
// keep the program's own requests out: the program sends its whole head
// right after connecting and shows its key at once. Only when every served
// connection has shown the key is a new one answered 503 at once.

#include <chrono>
#include <cstddef>

#include "base/error.h"
#include "server_exchange.h"

namespace orlato::sphinx {

struct ConnectionLimits {
    // From accepting the connection to the end of the request head.
    std::chrono::milliseconds head_time{std::chrono::seconds(10)};
    // The body may take this long plus its length at the least rate; sending
    // the answer may pause this long.
    std::chrono::milliseconds body_time{std::chrono::seconds(10)};
    std::size_t least_body_rate = 64 * 1024;  // bytes per second
    // Connections served at the same time.
    std::size_t max_connections = 16;
};

// Accepts connections on the listening socket and serves each on its own
// thread. Returns only when accepting fails for good ("accepting a
// connection failed: " + reason), after the connections being served have
// ended.
Status serve_connections(int listener, ServerExchange& exchange, const ConnectionLimits& limits);

}  // namespace orlato::sphinx
