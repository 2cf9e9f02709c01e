// Loopback TCP (Winsock) and the open connections of a process (the IPv4 TCP
// table with owning process ids) on Windows.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/unicode.h"
#include "platform/network.h"
#include "platform/win32/com_util.h"

namespace orlato {
namespace {

// Upper bound on the size-and-retry loop in has_open_connections, so a table that keeps outgrowing
// the buffer ends in an error instead of an endless loop.
constexpr int k_table_attempts = 4;

std::string system_reason(DWORD code) { return hresult_reason(HRESULT_FROM_WIN32(code)); }
// Reads the thread's last Winsock error, so it has to run before another Winsock call can replace
// that value.
std::unexpected<Error> socket_failure() { return fail(system_reason(static_cast<DWORD>(WSAGetLastError()))); }

// Winsock is started once for the process and left running.
Status start_winsock() {
    // The static's initialiser runs once even when threads race here, and a failed start is
    // remembered and reported again to later callers.
    static int result = [] {
        WSADATA data;
        // WSAStartup returns its error code directly, which is why the result is kept instead of
        // asking WSAGetLastError.
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0) return fail(system_reason(static_cast<DWORD>(result)));
    return {};
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SocketFailure last_socket_failure() {
    return SocketFailure{false, Error{ErrorKind::Other, system_reason(static_cast<DWORD>(WSAGetLastError()))}};
}

// Waits in select until the socket can be written (or read) or the deadline
// passes. True when ready.
std::expected<bool, SocketFailure> wait_for(SOCKET s, bool for_writing, LoopbackSocket::Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    left = std::clamp<long long>(left, 0, 1LL << 30);
    fd_set ready_set;
    FD_ZERO(&ready_set);
    FD_SET(s, &ready_set);
    timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    int ready = for_writing ? ::select(0, nullptr, &ready_set, nullptr, &wait)
                            : ::select(0, &ready_set, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return std::unexpected(last_socket_failure());
    return ready > 0;
}

// The socket stays non-blocking after the connection is made, and every call
// waits in select with what is left of its deadline. SO_RCVTIMEO bounds each
// recv alone, and after a timed-out send Winsock leaves the socket in an
// undefined state, so neither serves a deadline for the whole answer.
class WinSocket final : public LoopbackSocket {
public:
    explicit WinSocket(SOCKET s) : m_socket(s) {}
    ~WinSocket() override { closesocket(m_socket); }

    SocketResult<void> send_all(std::string_view bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
            int sent = ::send(m_socket, bytes.data(), chunk, 0);
            if (sent != SOCKET_ERROR) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_failure());
            auto ready = wait_for(m_socket, true, deadline);
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return std::unexpected(SocketFailure{true, {}});
        }
        return {};
    }

    SocketResult<std::string> read_to_close(Deadline deadline) override {
        std::string data;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            int got = ::recv(m_socket, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got == 0) return data;
            if (got > 0) {
                data.append(buffer.data(), static_cast<std::size_t>(got));
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_failure());
            auto ready = wait_for(m_socket, false, deadline);
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return std::unexpected(SocketFailure{true, {}});
        }
    }

private:
    SOCKET m_socket;
};

}  // namespace

Result<std::uint16_t> free_loopback_port() {
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return socket_failure();
    // Binding to port 0 makes the system pick a free port, which getsockname then writes back into
    // address.
    auto address = loopback(0);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The error is captured before closesocket, which could overwrite it.
        auto failure = socket_failure();
        closesocket(s);
        return failure;
    }
    closesocket(s);
    return ntohs(address.sin_port);
}

Result<std::unique_ptr<LoopbackSocket>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return socket_failure();
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    auto address = loopback(port);
    int code = 0;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            const long long ms = std::max<long long>(limit.count(), 1);
            timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
            int ready = ::select(0, nullptr, &writable, &failed, &wait);
            if (ready == 0) {
                code = WSAETIMEDOUT;
            } else if (ready == SOCKET_ERROR) {
                code = WSAGetLastError();
            } else if (FD_ISSET(s, &failed)) {
                int length = sizeof code;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
                if (code == 0) code = WSAECONNREFUSED;
            } else {
                code = 0;
            }
        }
    }
    if (code != 0) {
        closesocket(s);
        return fail(system_reason(static_cast<DWORD>(code)));
    }
    return std::make_unique<WinSocket>(s);
}

namespace {

// The IPv4 connection table with the owning process of each row; the table
// may grow between asking its size and reading it.
Result<std::vector<MIB_TCPROW_OWNER_PID>> owned_tcp_rows(TCP_TABLE_CLASS kind) {
    std::vector<char> buffer(16 * 1024);
    for (int attempt = 0; attempt < k_table_attempts; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, kind, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + 4096);
            continue;
        }
        if (result != NO_ERROR) return fail(system_reason(result));
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        return std::vector<MIB_TCPROW_OWNER_PID>(table->table, table->table + table->dwNumEntries);
    }
    return fail("the connection table kept growing");
}

}  // namespace

// Observed under Wine 8: the table lists the server's connections without
// the owning process id, so no connection is ever found and only the
// runner's own state shows a suspension there.
Result<bool> has_open_connections(std::uint32_t pid) {
    auto rows = owned_tcp_rows(TCP_TABLE_OWNER_PID_ALL);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : *rows) {
        if (row.dwOwningPid != pid) continue;
        switch (row.dwState) {
            case MIB_TCP_STATE_CLOSED:
            case MIB_TCP_STATE_LISTEN:
            case MIB_TCP_STATE_TIME_WAIT:
            case MIB_TCP_STATE_DELETE_TCB: break;
            default: return true;
        }
    }
    return false;
}

PortListener port_listener(std::uint16_t port, std::uint32_t pid) {
    auto rows = owned_tcp_rows(TCP_TABLE_OWNER_PID_LISTENER);
    if (!rows) return PortListener::Unknown;
    bool other = false;
    for (const auto& row : *rows) {
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
        if (row.dwOwningPid == pid) return PortListener::Process;
        // Wine names no owner (0); that tells nothing.
        if (row.dwOwningPid != 0) other = true;
    }
    return other ? PortListener::Other : PortListener::Unknown;
}

}  // namespace orlato
