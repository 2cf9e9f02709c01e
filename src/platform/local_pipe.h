#pragma once
// The local endpoint that other programs of this user connect to for the
// control pipe: a Unix stream socket on Linux, a named pipe on Windows. The
// adapter owns the transport and the single-threaded asynchronous runtime
// that serves every connection; the core decides what the bytes mean and
// what is written back, and keeps every queue (so a client that never reads
// holds nothing in the adapter but the one write in flight).
//
// Threads: run() is called on the core's serving thread and every callback
// below (PipeAcceptor, PipePeer) runs on that thread, as do the PipeLink
// calls the core makes from them or from work it post()ed. post() and stop()
// may be called from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

// One connected client, the adapter's side. Serving thread only.
class PipeLink {
public:
    virtual ~PipeLink() = default;
    // Starts writing these bytes. At most one write is in flight: the core
    // calls write() again only after PipePeer::written().
    virtual void write(std::string bytes) = 0;
    // Ends the connection once the write in flight (if any) is done. No
    // callback of its peer follows, except ended() if it was not yet called.
    virtual void close() = 0;
};

// One connected client, the core's side. Serving thread only.
class PipePeer {
public:
    virtual ~PipePeer() = default;
    // Bytes the client sent, in pieces of at most 4,096.
    virtual void received(std::string_view bytes) = 0;
    // The write started last has been written completely.
    virtual void written() = 0;
    // The connection is over: the client closed it (after the last
    // received()), the pipe broke, or a write failed. The link does nothing
    // any more. Called once.
    virtual void ended() = 0;
};

// The core's side of the listener. Serving thread only.
class PipeAcceptor {
public:
    virtual ~PipeAcceptor() = default;
    // A client of this user connected. The peer lives until ended() (the
    // adapter keeps it and releases it afterwards).
    virtual std::shared_ptr<PipePeer> connected(std::shared_ptr<PipeLink> link) = 0;
    // A connection was turned away before the core saw it: the system's
    // reason (for example another user's process on Linux).
    virtual void refused(std::string reason) = 0;
};

class PipeRuntime {
public:
    virtual ~PipeRuntime() = default;
    // Serves connections until stop(), on the calling thread. Returns an
    // error when the endpoint cannot be served any more (Windows: the first
    // pipe instance could not be created in 30 attempts). All connections
    // are ended when it returns.
    virtual Status run() = 0;
    // Runs the work on the serving thread soon; work posted after stop() may
    // never run. Any thread.
    virtual void post(std::function<void()> work) = 0;
    // Makes run() return. Any thread; harmless when repeated.
    virtual void stop() = 0;
};

// The endpoint's address for this copy of the program: the instance name is
// empty, or a separate copy's name, appended with "-". Windows
// "\\.\pipe\orlato[-name]"; Linux "$XDG_RUNTIME_DIR/orlato[-name]", which
// fails when XDG_RUNTIME_DIR is not set.
Result<std::string> local_pipe_address(const std::string& instance);

// Opens the endpoint (Linux: binds the socket, mode 0600, in a folder only
// this user can enter, replacing a stale socket only when nothing answers
// on it; Windows: the first pipe instance with its DACL), ready for run().
// The acceptor must outlive the runtime.
Result<std::unique_ptr<PipeRuntime>> open_local_pipe(const std::string& instance, PipeAcceptor& acceptor);

}  // namespace orlato
