// The control pipe on Linux: a Unix stream socket in XDG_RUNTIME_DIR, served
// with Asio. Only this user may use it: the folder must be this user's alone,
// the socket file is 0600 from the moment it exists, and every connection's
// peer is checked with SO_PEERCRED as well, since a socket passed on by
// another process would get past the file's mode.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/asio/asio_pipe_runtime.h"
#include "platform/linux/posix/errno_reason.h"
#include "platform/linux/posix/unique_fd.h"
#include "platform/local_pipe.h"

namespace orlato {
namespace {

using UnixSocket = asio::local::stream_protocol::socket;

std::string octal_mode(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folder holds the socket; its mode is what keeps other users away from
// the file on systems where connecting ignores the socket file's own mode.
Status check_folder(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return fail("XDG_RUNTIME_DIR " + folder + ": " + errno_reason(errno));
    if (!S_ISDIR(info.st_mode)) return fail("XDG_RUNTIME_DIR " + folder + " is not a folder");
    if (info.st_uid != ::geteuid()) {
        return fail("XDG_RUNTIME_DIR " + folder + " belongs to another user (uid " +
                    std::to_string(info.st_uid) + ")");
    }
    if ((info.st_mode & 077) != 0) {
        return fail("XDG_RUNTIME_DIR " + folder + " is open to other users (mode " +
                    octal_mode(info.st_mode) + "); it must be 0700");
    }
    return {};
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return fail("the socket path " + path + " is longer than the system allows (" +
                    std::to_string(sizeof address.sun_path - 1) + " bytes)");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket file at the path is stale when nothing accepts on it: the host
// that made it has gone without removing it. Anything else is left alone.
Status check_stale(const std::string& path, const sockaddr_un& address) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return fail("checking " + path + " failed: " + errno_reason(errno));
    }
    if (!S_ISSOCK(info.st_mode)) return fail(path + " exists and is not a socket; it was left in place");
    // Non-blocking, so that a live server whose backlog is full answers
    // "busy" at once instead of holding us until it accepts.
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (probe.get() < 0) return fail("creating a socket failed: " + errno_reason(errno));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN || errno == EINPROGRESS) {
        return fail("another Orlato is serving " + path);
    }
    if (errno != ECONNREFUSED) return fail("checking " + path + " failed: " + errno_reason(errno));
    return {};
}

// Binds and listens, replacing a stale socket file. The socket's own mode is
// set before bind(), which gives the new file that mode (less the umask)
// from the start; the process-wide umask is left alone for other threads.
Result<Fd> bind_socket(const std::string& path) {
    auto address = socket_address(path);
    if (!address) return std::unexpected(address.error());
    for (int attempt = 0;; ++attempt) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return fail("creating a socket failed: " + errno_reason(errno));
        if (::fchmod(fd.get(), 0600) != 0)
            return fail("setting the socket's mode failed: " + errno_reason(errno));
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            if (::listen(fd.get(), SOMAXCONN) != 0) {
                const int error = errno;
                ::unlink(path.c_str());
                return fail("listening on " + path + " failed: " + errno_reason(error));
            }
            return fd;
        }
        const int error = errno;
        if (error != EADDRINUSE || attempt > 0)
            return fail("binding " + path + " failed: " + errno_reason(error));
        if (auto stale = check_stale(path, *address); !stale) return std::unexpected(stale.error());
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fail("removing the stale socket " + path + " failed: " + errno_reason(errno));
        }
    }
}

class UnixPipeRuntime final : public AsioPipeRuntime {
public:
    UnixPipeRuntime(PipeAcceptor& acceptor, std::string path, const struct stat& file)
        : AsioPipeRuntime(acceptor), m_path(std::move(path)), m_device(file.st_dev), m_inode(file.st_ino) {}

    ~UnixPipeRuntime() override {
        asio::error_code ignored;
        m_listener.close(ignored);
        // Only our own file: after a stale-socket replacement by another
        // host the path may name a socket that is now theirs.
        struct stat info {};
        if (::lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode) {
            ::unlink(m_path.c_str());
        }
    }

    Status adopt(Fd fd) {
        asio::error_code error;
        m_listener.assign(asio::local::stream_protocol(), fd.get(), error);
        if (error) return fail("serving " + m_path + " failed: " + error.message());
        // The listener owns the descriptor now.
        static_cast<void>(fd.release());
        return {};
    }

protected:
    void start_serving() override { accept_next(); }

    void stop_serving() override {
        asio::error_code ignored;
        m_retry.cancel();
        m_listener.close(ignored);
    }

private:
    void accept_next() {
        m_listener.async_accept([this](const asio::error_code& error, UnixSocket socket) {
            on_accept(error, std::move(socket));
        });
    }

    void on_accept(const asio::error_code& error, UnixSocket socket) {
        if (error == asio::error::operation_aborted) return;
        if (error) {
            // Out of descriptors or memory: the next accept may succeed once
            // a connection has ended, so wait a little instead of spinning.
            m_retry.expires_after(std::chrono::milliseconds(100));
            m_retry.async_wait([this](const asio::error_code& waited) {
                if (!waited) accept_next();
            });
            return;
        }
        check_and_hand_over(std::move(socket));
        accept_next();
    }

    void check_and_hand_over(UnixSocket socket) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            const int code = errno;
            m_acceptor.refused("a connection whose program could not be checked was turned away: " +
                               errno_reason(code));
            return;
        }
        if (peer.uid != ::geteuid()) {
            m_acceptor.refused("a program of another user (uid " + std::to_string(peer.uid) +
                               ") was turned away");
            return;
        }
        hand_over(std::move(socket));
    }

    std::string m_path;
    dev_t m_device;
    ino_t m_inode;
    asio::local::stream_protocol::acceptor m_listener{m_io};
    asio::steady_timer m_retry{m_io};
};

}  // namespace

Result<std::string> local_pipe_address(const std::string& instance) {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder == '\0') return fail("XDG_RUNTIME_DIR is not set");
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += "orlato";
    if (!instance.empty()) path += "-" + instance;
    return path;
}

Result<std::unique_ptr<PipeRuntime>> open_local_pipe(const std::string& instance, PipeAcceptor& acceptor) {
    auto path = local_pipe_address(instance);
    if (!path) return std::unexpected(path.error());
    if (auto folder = check_folder(std::getenv("XDG_RUNTIME_DIR")); !folder)
        return std::unexpected(folder.error());
    auto fd = bind_socket(*path);
    if (!fd) return std::unexpected(fd.error());
    struct stat file {};
    if (::lstat(path->c_str(), &file) != 0) {
        const int code = errno;
        ::unlink(path->c_str());
        return fail("checking " + *path + " failed: " + errno_reason(code));
    }
    try {
        auto runtime = std::make_unique<UnixPipeRuntime>(acceptor, *path, file);
        if (auto adopted = runtime->adopt(std::move(*fd)); !adopted) return std::unexpected(adopted.error());
        return runtime;
    } catch (const std::exception& e) {
        ::unlink(path->c_str());
        return fail("starting the pipe's runtime failed: " + std::string(e.what()));
    }
}

}  // namespace orlato
