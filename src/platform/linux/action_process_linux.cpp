// Action programs on Linux: posix_spawnp with the exact argument list (no
// shell), the program in a process group of its own so that terminating it
// also ends whatever it started, and pipes whose every descriptor is
// close-on-exec until posix_spawn moves the child's ends onto 0, 1 and 2, so
// that no other child started meanwhile inherits them and holds them open.
//
// Our ends are waited on with poll() together with a wake-up pipe, which is
// how cancel() interrupts a blocked read or write: closing a descriptor that
// another thread is blocked on does not wake that thread on Linux.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/action_process.h"
#include "platform/linux/errno_reason.h"
#include "platform/linux/unique_fd.h"

extern char** environ;

namespace orlato {
namespace {

constexpr std::string_view k_not_found = "Orlato cannot find it. Give its whole path, or check its name.";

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

class PipeReader final : public ActionReader {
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

class PipeWriter final : public ActionWriter {
public:
    explicit PipeWriter(Fd fd) : m_fd(std::move(fd)) {}
    bool write_all(std::string_view bytes) override {
        // A program that ends without reading its input makes the write fail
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

class LinuxActionProcess final : public ActionProcess {
public:
    LinuxActionProcess(pid_t pid, Fd input, Fd output, Fd errors)
        : m_pid(pid), m_input(std::move(input)), m_output(std::move(output)), m_errors(std::move(errors)) {}

    ~LinuxActionProcess() override {
        // Nobody waited (the run could not set up its threads): take the
        // exit status if there is one, so that no zombie stays.
        std::lock_guard lock(m_mutex);
        if (!m_reaped) {
            int status = 0;
            waitpid(m_pid, &status, WNOHANG);
        }
    }

    std::unique_ptr<ActionWriter> take_input() override {
        if (m_input.get() < 0) return nullptr;
        int flags = fcntl(m_input.get(), F_GETFL);
        if (flags >= 0) fcntl(m_input.get(), F_SETFL, flags | O_NONBLOCK);
        return std::make_unique<PipeWriter>(std::move(m_input));
    }
    std::unique_ptr<ActionReader> take_output() override {
        if (m_output.get() < 0) return nullptr;
        return std::make_unique<PipeReader>(std::move(m_output));
    }
    std::unique_ptr<ActionReader> take_errors() override {
        if (m_errors.get() < 0) return nullptr;
        return std::make_unique<PipeReader>(std::move(m_errors));
    }

    std::optional<long long> wait() override {
        // Wait without reaping first: while the child is a zombie its pid
        // (and its group's id) cannot be reused, so terminate() on another
        // thread can never signal a stranger. Reaping happens under the lock.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) break;
        }
        std::lock_guard lock(m_mutex);
        int status = 0;
        pid_t got;
        do {
            got = waitpid(m_pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        m_reaped = true;
        if (got == m_pid && WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
    }

    void terminate() override {
        std::lock_guard lock(m_mutex);
        if (m_reaped) return;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

private:
    pid_t m_pid;
    Fd m_input, m_output, m_errors;
    std::mutex m_mutex;
    bool m_reaped = false;
};

bool is_folder(const char* path) {
    struct stat info {};
    return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Frees the spawn attributes and file actions however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<std::unique_ptr<ActionProcess>> start_action_process(const ActionProcessSpec& spec) {
    if (spec.program.empty()) return fail(std::string(k_not_found));
    Fd in_read, in_write, out_read, out_write, err_read, err_write;
    if (!make_pipe(in_read, in_write, 0) || !make_pipe(out_read, out_write, 0) ||
        !make_pipe(err_read, err_write, 0))
        return fail(errno_reason(errno));

    std::vector<std::string> argument_texts;
    argument_texts.push_back(spec.program);
    for (const auto& argument : spec.arguments) argument_texts.push_back(argument);
    std::vector<char*> argv;
    for (auto& argument : argument_texts) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Our environment with ORLATO_TEXT set to the text (replacing one we
    // may have inherited ourselves).
    const std::string prefix = std::string(k_action_text_variable) + "=";
    std::vector<std::string> environment_texts;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) environment_texts.emplace_back(*entry);
    }
    environment_texts.push_back(prefix + spec.text);
    std::vector<char*> envp;
    for (auto& entry : environment_texts) envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    int code = posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), 0);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
    if (code == 0) code = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
    const char* home = std::getenv("HOME");
    if (code == 0 && is_folder(home)) code = posix_spawn_file_actions_addchdir_np(&setup.actions, home);
    // A group of its own, no blocked signals, and the usual signals back to
    // their default action (we may ignore SIGPIPE ourselves).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal_number);
    if (code == 0)
        code = posix_spawnattr_setflags(
            &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (code == 0) code = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (code == 0) code = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (code == 0) code = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (code != 0) return fail(errno_reason(code));

    pid_t pid = -1;
    code =
        posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (code == ENOENT) return fail(std::string(k_not_found));
    if (code != 0) return fail(errno_reason(code));
    return std::make_unique<LinuxActionProcess>(pid, std::move(in_write), std::move(out_read),
                                                std::move(err_read));
}

}  // namespace orlato
