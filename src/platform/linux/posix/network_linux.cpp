// Loopback TCP and the open connections of a process on Linux.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "base/text.h"
#include "platform/network.h"
#include "platform/linux/posix/errno_reason.h"

namespace orlato {
namespace {

std::unexpected<Error> errno_failure(int code) { return fail(errno_reason(code)); }

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SocketFailure system_failure(int code) { return SocketFailure{false, Error{ErrorKind::Other, errno_reason(code)}}; }

// Milliseconds until the deadline for poll, rounded up so that a wait never
// ends just before it; 0 once it has passed.
int wait_ms(LoopbackSocket::Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until the socket is ready for `events` or the deadline passes.
// True when ready; a failure of poll itself is the system's reason.
std::expected<bool, SocketFailure> wait_for(int fd, short events, LoopbackSocket::Deadline deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, wait_ms(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return std::unexpected(system_failure(errno));
    }
}

class LinuxSocket final : public LoopbackSocket {
public:
    explicit LinuxSocket(int fd) : m_fd(fd) {}
    ~LinuxSocket() override { ::close(m_fd); }

    // The socket stays blocking; each call asks not to wait (MSG_DONTWAIT)
    // and waits in poll instead, where the deadline applies. A server that
    // is stopped (SIGSTOP) still has its connection accepted by the kernel,
    // and a large body then fills the buffers and would block a plain send.
    SocketResult<void> send_all(std::string_view bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_failure(errno));
            auto ready = wait_for(m_fd, POLLOUT, deadline);
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return std::unexpected(SocketFailure{true, {}});
        }
        return {};
    }

    SocketResult<std::string> read_to_close(Deadline deadline) override {
        std::string data;
        char buffer[64 * 1024];
        for (;;) {
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                data.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) return data;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_failure(errno));
            auto ready = wait_for(m_fd, POLLIN, deadline);
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return std::unexpected(SocketFailure{true, {}});
        }
    }

private:
    int m_fd;
};

// The inodes of the sockets the process holds open.
Result<std::set<unsigned long>> socket_inodes(std::uint32_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return errno_failure(errno);
    std::set<unsigned long> inodes;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[128];
        ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        std::string_view text(target, static_cast<std::size_t>(length));
        if (!text.starts_with("socket:[") || !text.ends_with("]")) continue;
        if (auto inode = parse_decimal(text.substr(8, text.size() - 9))) inodes.insert(static_cast<unsigned long>(*inode));
    }
    closedir(dir);
    return inodes;
}

// Whether a line of /proc/net/tcp or tcp6 is an open connection of one of the
// inodes. The fourth column is the state in hexadecimal (06 time-wait, 07
// closed, 0A listening); the tenth is the socket's inode.
bool is_open_connection(const std::string& line, const std::set<unsigned long>& inodes) {
    std::istringstream fields(line);
    std::string column[10];
    for (auto& c : column) {
        if (!(fields >> c)) return false;
    }
    auto state = ascii_upper(column[3]);
    if (state == "06" || state == "07" || state == "0A") return false;
    auto inode = parse_decimal(column[9]);
    return inode && inodes.contains(static_cast<unsigned long>(*inode));
}

// The inode of a line of /proc/net/tcp or tcp6 that listens at the port; the
// second column is the local address and port in hexadecimal.
std::optional<unsigned long> listener_inode(const std::string& line, std::uint16_t port) {
    std::istringstream fields(line);
    std::string column[10];
    for (auto& c : column) {
        if (!(fields >> c)) return std::nullopt;
    }
    if (ascii_upper(column[3]) != "0A") return std::nullopt;
    const auto colon = column[1].rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    unsigned long local = 0;
    const std::string_view digits = std::string_view(column[1]).substr(colon + 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), local, 16).ec != std::errc{} || local != port)
        return std::nullopt;
    auto inode = parse_decimal(column[9]);
    if (!inode) return std::nullopt;
    return static_cast<unsigned long>(*inode);
}

}  // namespace

Result<std::uint16_t> free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_failure(errno);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int code = errno;
        ::close(fd);
        return errno_failure(code);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

Result<std::unique_ptr<LoopbackSocket>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno_failure(errno);
    auto address = loopback(port);
    int code = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        code = errno;
        if (code == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(limit.count(), 1)));
            } while (ready < 0 && errno == EINTR);
            socklen_t size = sizeof code;
            if (ready == 0) {
                code = ETIMEDOUT;
            } else if (ready < 0) {
                code = errno;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
                code = errno;
            }
        }
    }
    if (code != 0) {
        ::close(fd);
        return errno_failure(code);
    }
    // Back to blocking; sends and reads wait in poll with their deadline.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        code = errno;
        ::close(fd);
        return errno_failure(code);
    }
    return std::make_unique<LinuxSocket>(fd);
}

Result<bool> has_open_connections(std::uint32_t pid) {
    auto inodes = socket_inodes(pid);
    if (!inodes) return std::unexpected(inodes.error());
    if (inodes->empty()) return false;
    bool read_any = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        if (!file) continue;
        read_any = true;
        std::string line;
        std::getline(file, line);  // the column titles
        while (std::getline(file, line)) {
            if (is_open_connection(line, *inodes)) return true;
        }
    }
    if (!read_any) return fail("the connection table cannot be read");
    return false;
}

PortListener port_listener(std::uint16_t port, std::uint32_t pid) {
    std::set<unsigned long> listeners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the column titles
        while (std::getline(file, line)) {
            if (auto inode = listener_inode(line, port)) listeners.insert(*inode);
        }
    }
    if (listeners.empty()) return PortListener::Unknown;
    auto inodes = socket_inodes(pid);
    if (!inodes) return PortListener::Unknown;
    for (unsigned long inode : listeners) {
        if (inodes->contains(inode)) return PortListener::Process;
    }
    return PortListener::Other;
}

}  // namespace orlato
