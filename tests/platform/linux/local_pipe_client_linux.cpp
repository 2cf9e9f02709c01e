#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/local_pipe_client.h"
#include "support/temp_name.h"
#include "support/test_system.h"

namespace orlato::test {
namespace {

class UnixTestClient final : public PipeTestClient {
public:
    explicit UnixTestClient(int fd) : m_fd(fd) {}
    ~UnixTestClient() override { ::close(m_fd); }

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    std::string read(std::size_t size, std::chrono::milliseconds limit) override {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[65536];
            const ssize_t count = ::recv(m_fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
            if (count <= 0) break;
            got.append(buffer, static_cast<std::size_t>(count));
        }
        return got;
    }

    bool wait_for_end(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }

private:
    int m_fd;
};

}  // namespace

std::unique_ptr<PipeTestClient> connect_pipe_client(const std::string& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    std::strncpy(target.sun_path, address.c_str(), sizeof target.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixTestClient>(fd);
}

std::string prepare_pipe_environment() {
    static const std::string folder = [] {
        const auto path = testing_support::unique_temp_path("orlato-pipe-");
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
        return path.string();
    }();
    set_variable("XDG_RUNTIME_DIR", folder);
    return folder;
}

}  // namespace orlato::test
