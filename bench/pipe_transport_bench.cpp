// The control pipe's transport on Linux: 16 programs connected over the real
// Unix socket, one "state" event (about 60 bytes) written to every link, and
// the time until the last program has read all of it. Goal: under 2 ms
// median. The acceptor here writes the same bytes to every link itself, so
// the figure is the endpoint's and the socket's, not the core's.
// Usage: orlato_bench_pipe_transport [rounds]

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "platform/local_pipe.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

constexpr int k_clients = 16;
const std::string k_event =
    "{\"event\":\"state\",\"id\":\"bench-0001\",\"mode\":\"type\",\"state\":\"listening\"}\n";

class Broadcaster : public PipeAcceptor {
public:
    struct Peer : PipePeer {
        std::shared_ptr<PipeLink> link;
        std::atomic<int>* in_flight = nullptr;
        void received(std::string_view) override {}
        void written() override { in_flight->fetch_sub(1); }
        void ended() override { link.reset(); }
    };

    std::shared_ptr<PipePeer> connected(std::shared_ptr<PipeLink> link) override {
        auto peer = std::make_shared<Peer>();
        peer->link = std::move(link);
        peer->in_flight = &m_in_flight;
        m_peers.push_back(peer);
        m_connected.fetch_add(1);
        return peer;
    }
    void refused(std::string reason) override { std::fprintf(stderr, "refused: %s\n", reason.c_str()); }

    // Serving thread: the same bytes to every link, one write each.
    void broadcast() {
        m_in_flight.fetch_add(static_cast<int>(m_peers.size()));
        for (auto& peer : m_peers) {
            if (peer->link) peer->link->write(k_event);
        }
    }

    std::atomic<int> m_connected{0};
    std::atomic<int> m_in_flight{0};

private:
    std::vector<std::shared_ptr<Peer>> m_peers;
};

int connect_client(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

bool read_event(int fd) {
    char buffer[256];
    std::size_t got = 0;
    while (got < k_event.size()) {
        const ssize_t count = ::read(fd, buffer + got, k_event.size() - got);
        if (count <= 0) return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    mark_main_thread();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto folder =
        std::filesystem::temp_directory_path() / ("orlato-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    Broadcaster broadcaster;
    auto runtime = open_local_pipe("bench", broadcaster);
    if (!runtime) {
        std::fprintf(stderr, "opening the pipe failed: %s\n", runtime.error().text.c_str());
        return 1;
    }
    std::thread server([&] {
        set_current_thread_name("orlato-api");
        static_cast<void>((*runtime)->run());
    });
    std::vector<int> clients;
    for (int i = 0; i < k_clients; ++i) clients.push_back(connect_client(*local_pipe_address("bench")));
    while (broadcaster.m_connected.load() < k_clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        // The previous event's writes must be done: one write in flight.
        while (broadcaster.m_in_flight.load() > 0) std::this_thread::yield();
        const auto start = Clock::now();
        (*runtime)->post([&] { broadcaster.broadcast(); });
        for (int fd : clients) {
            if (!read_event(fd)) {
                std::fprintf(stderr, "a client lost its connection\n");
                return 1;
            }
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    (*runtime)->stop();
    server.join();
    for (int fd : clients) ::close(fd);
    runtime->reset();
    std::filesystem::remove_all(folder);

    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[static_cast<std::size_t>(share * (micros.size() - 1))];
    };
    std::printf("pipe broadcast of a %zu-byte event to %d clients over the Unix socket, %d rounds\n",
                k_event.size(), k_clients, rounds);
    std::printf(
        "  until the last client has read it: median %.1f us, 90th %.1f us, 99th %.1f us, max %.1f us "
        "(goal: median under 2000 us)\n",
        at(0.5), at(0.9), at(0.99), micros.back());
    return 0;
}
