// Our ends of a child's standard streams on Linux (see the header).

#include "platform/linux/posix/child_pipes_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

namespace orlato {
namespace {

bool make_pipe(Fd& read_end, Fd& write_end, int flags) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | flags) != 0) return false;
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    return true;
}

// The wake-up pipe of one stream end: cancel() writes a byte that every
// later poll sees.
class Wake {
public:
    Wake() { make_pipe(m_read, m_write, O_NONBLOCK); }
    int fd() const { return m_read.get(); }
    void raise() {
        m_raised = true;
        if (m_write.get() >= 0) (void)!::write(m_write.get(), "x", 1);
    }
    bool raised() const { return m_raised; }

private:
    Fd m_read, m_write;
    std::atomic<bool> m_raised{false};
};

// Waits until the descriptor is ready for `events`; false when cancelled or
// on a failure of poll itself.
bool wait_ready(int fd, short events, Wake& wake) {
    for (;;) {
        if (wake.raised()) return false;
        pollfd fds[2] = {{fd, events, 0}, {wake.fd(), POLLIN, 0}};
        int ready = ::poll(fds, wake.fd() >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

class PipeReader final : public ChildReader {
public:
    explicit PipeReader(Fd fd) : m_fd(std::move(fd)) {}
    std::string read_some(std::size_t max) override {
        std::string buffer(max, '\0');
        for (;;) {
            if (!wait_ready(m_fd.get(), POLLIN, m_wake)) return {};
            ssize_t got = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (got > 0) {
                buffer.resize(static_cast<std::size_t>(got));
                return buffer;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return {};
        }
    }
    void cancel() override { m_wake.raise(); }

private:
    Fd m_fd;
    Wake m_wake;
};

class PipeWriter final : public ChildWriter {
public:
    explicit PipeWriter(Fd fd) : m_fd(std::move(fd)) {}
    bool write_all(std::string_view bytes) override {
        // A child that ends without reading its input makes the write fail
        // with EPIPE and raises SIGPIPE, which would end this whole process.
        // The signal is blocked on this thread for the write, and one that
        // became pending is taken off again before the mask is restored.
        sigset_t pipe_signal, previous;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
        bool ok = write_unmasked(bytes);
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            timespec none{0, 0};
            sigtimedwait(&pipe_signal, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return ok;
    }
    void close() override { m_fd.reset(); }
    void cancel() override { m_wake.raise(); }

private:
    bool write_unmasked(std::string_view bytes) {
        while (!bytes.empty()) {
            if (m_fd.get() < 0 || !wait_ready(m_fd.get(), POLLOUT, m_wake)) return false;
            ssize_t put = ::write(m_fd.get(), bytes.data(), bytes.size());
            if (put < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    Fd m_fd;
    Wake m_wake;
};

}  // namespace

std::unique_ptr<ChildReader> make_child_reader(Fd fd) {
    return std::make_unique<PipeReader>(std::move(fd));
}

std::unique_ptr<ChildWriter> make_child_writer(Fd fd) {
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    return std::make_unique<PipeWriter>(std::move(fd));
}

}  // namespace orlato
