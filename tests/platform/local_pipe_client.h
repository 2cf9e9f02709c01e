#pragma once
// A client of the control pipe's endpoint as another program of the user is
// one: it connects to the address local_pipe_address() gives, sends bytes
// and reads what comes back, each read with a time limit. One per system
// (platform/<os>/local_pipe_client_<os>.cpp).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace orlato::test {

class PipeTestClient {
public:
    virtual ~PipeTestClient() = default;
    virtual bool send(std::string_view bytes) = 0;
    // Reads until `size` bytes came, the connection ended or the time ran
    // out; what came.
    virtual std::string read(std::size_t size, std::chrono::milliseconds limit) = 0;
    // Waits for the server to end the connection (reading and dropping what
    // still comes); false when it stays open for the whole time.
    virtual bool wait_for_end(std::chrono::milliseconds limit) = 0;
};

// Connects, waiting up to a few seconds for a free pipe instance on Windows;
// null when nothing serves the address.
std::unique_ptr<PipeTestClient> connect_pipe_client(const std::string& address);

// Makes this process ready to open endpoints: on Linux an XDG_RUNTIME_DIR
// of its own (a fresh 0700 folder), on Windows nothing. The folder, or empty.
std::string prepare_pipe_environment();

}  // namespace orlato::test
