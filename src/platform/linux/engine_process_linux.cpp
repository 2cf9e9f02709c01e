// Child processes for the engine runner on Linux.
//
// Each child leads a process group of its own, so that suspending, resuming
// and ending reach any helper it starts, and asks the kernel for SIGKILL when
// its parent goes (PR_SET_PDEATHSIG). That request is tied to the thread that
// forked, not to the process: a child forked by a short-lived worker (the
// thread that prepares the engine ahead of a dictation) would be killed the
// moment that worker ended. Every fork therefore happens on one thread that
// lives as long as the program, "orlato-spawner".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/thread_name.h"
#include "platform/engine_process.h"
#include "platform/linux/errno_reason.h"
#include "platform/linux/unique_fd.h"

extern char** environ;

namespace orlato {
namespace {

std::unexpected<Error> errno_failure(int code) { return fail(errno_reason(code)); }

struct PipeEnds {
    Fd read;
    Fd write;
};

Result<PipeEnds> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno_failure(errno);
    return PipeEnds{Fd(fds[0]), Fd(fds[1])};
}

// Runs work on the long-lived spawning thread and waits for it.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner spawner;
        return spawner;
    }

    template <class F>
    auto run(F work) -> decltype(work()) {
        // Shared, since the spawning thread may still be leaving the task
        // when the caller already has its result.
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
        auto result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back([task] { (*task)(); });
        }
        m_signal.notify_one();
        return result.get();
    }

    ~Spawner() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_signal.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    Spawner() : m_thread([this] { loop(); }) {}

    void loop() {
        set_current_thread_name("orlato-spawner");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_signal.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

struct Forked {
    pid_t pid = -1;
    Fd output;  // standard output, when captured
    Fd errors;  // standard error, when captured
};

enum class Capture { None, ErrorsOnly, Both };

// Forks and executes the program. Everything the child needs is prepared
// before the fork, since a child of a threaded program may only make
// async-signal-safe calls.
Result<Forked> fork_exec(const ChildSpec& spec, Capture capture) {
    std::string program = spec.program.string();
    std::vector<std::string> arguments;
    arguments.push_back(program);
    for (const auto& a : spec.arguments) arguments.push_back(a);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    if (spec.environment) {
        for (const auto& [name, value] : *spec.environment) env_texts.push_back(name + "=" + value);
        for (auto& e : env_texts) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char* const* env = spec.environment ? envp.data() : environ;
    std::string folder = spec.working_folder.string();

    Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) return errno_failure(errno);
    auto status_pipe = make_pipe();
    if (!status_pipe) return std::unexpected(status_pipe.error());
    PipeEnds out_pipe, err_pipe;
    if (capture == Capture::Both) {
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        out_pipe = std::move(*p);
    }
    if (capture != Capture::None) {
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        err_pipe = std::move(*p);
    }

    const pid_t parent = getpid();
    const int out_fd = out_pipe.write.get() >= 0 ? out_pipe.write.get() : null_fd.get();
    const int err_fd = err_pipe.write.get() >= 0 ? err_pipe.write.get() : null_fd.get();
    const int status_fd = status_pipe->write.get();
    pid_t pid = fork();
    if (pid < 0) return errno_failure(errno);
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the program ended before the request took hold
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (dup2(null_fd.get(), 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            int code = errno;
            (void)!write(status_fd, &code, sizeof code);
            _exit(127);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            int code = errno;
            (void)!write(status_fd, &code, sizeof code);
            _exit(127);
        }
        execve(program.c_str(), argv.data(), env);
        int code = errno;
        (void)!write(status_fd, &code, sizeof code);
        _exit(127);
    }
    // Also set here, so that the group exists before the parent first
    // signals it, whichever side runs first.
    setpgid(pid, pid);
    status_pipe->write.reset();
    out_pipe.write.reset();
    err_pipe.write.reset();
    int code = 0;
    ssize_t got;
    do {
        got = ::read(status_pipe->read.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        // The exec failed; the child has ended already or is about to.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return errno_failure(code);
    }
    return Forked{pid, std::move(out_pipe.read), std::move(err_pipe.read)};
}

int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void reap(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

class FdPipe final : public OutputPipe {
public:
    explicit FdPipe(Fd fd) : m_fd(std::move(fd)) {}
    std::string read_some(std::size_t max) override {
        std::string buffer(max, '\0');
        ssize_t got;
        do {
            got = ::read(m_fd.get(), buffer.data(), max);
        } while (got < 0 && errno == EINTR);
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buffer;
    }

private:
    Fd m_fd;
};

// The state letter of /proc/<pid>/stat: the field after the command name in
// parentheses (which may itself hold spaces and parentheses).
char process_state(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return '?';
    return text[close + 2];
}

class LinuxChild final : public ChildProcess {
public:
    LinuxChild(pid_t pid, Fd errors) : m_pid(pid), m_errors(std::move(errors)) {}
    ~LinuxChild() override { (void)terminate_and_wait(); }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(m_pid); }

    Result<std::optional<int>> exit_status() override {
        if (m_reaped) return m_status;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(m_pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return errno_failure(errno);
        if (got == 0) return std::optional<int>();
        m_reaped = true;
        m_status = decode_wait_status(status);
        return m_status;
    }

    Status terminate_and_wait() override {
        if (m_reaped) return {};
        // The whole group, then the leader by itself in case it left the group.
        ::kill(-m_pid, SIGKILL);
        if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH) return errno_failure(errno);
        int status = 0;
        reap(m_pid, &status);
        m_reaped = true;
        m_status = decode_wait_status(status);
        return {};
    }

    Status suspend() override {
        if (m_reaped) return fail("the process has no threads");
        if (::kill(-m_pid, SIGSTOP) != 0) return errno_failure(errno);
        // The signal is delivered asynchronously; wait briefly until the
        // leader reads as stopped, so the caller's view is settled.
        for (int i = 0; i < 200 && process_state(m_pid) != 'T'; ++i) usleep(500);
        return {};
    }

    Status resume() override {
        if (m_reaped) return fail("the process has no threads");
        if (::kill(-m_pid, SIGCONT) != 0) return errno_failure(errno);
        return {};
    }

    std::unique_ptr<OutputPipe> take_error_output() override {
        if (m_errors.get() < 0) return nullptr;
        return std::make_unique<FdPipe>(std::move(m_errors));
    }

private:
    pid_t m_pid;
    Fd m_errors;
    bool m_reaped = false;
    std::optional<int> m_status;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_child(const ChildSpec& spec) {
    auto capture = spec.error_output == ErrorOutput::Pipe ? Capture::ErrorsOnly : Capture::None;
    auto forked = Spawner::instance().run([&] { return fork_exec(spec, capture); });
    if (!forked) return std::unexpected(forked.error());
    return std::make_unique<LinuxChild>(forked->pid, std::move(forked->errors));
}

Result<CapturedOutput> run_and_capture(const ChildSpec& spec, std::chrono::milliseconds limit) {
    auto forked = Spawner::instance().run([&] { return fork_exec(spec, Capture::Both); });
    if (!forked) return std::unexpected(forked.error());
    CapturedOutput captured;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Fd* fds[2] = {&forked->output, &forked->errors};
    std::string* sinks[2] = {&captured.output, &captured.errors};
    bool timed_out = false;
    while (fds[0]->get() >= 0 || fds[1]->get() >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd polls[2];
        for (int i = 0; i < 2; ++i) polls[i] = {fds[i]->get(), POLLIN, 0};
        int ready = poll(polls, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = ::read(polls[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i]->reset();
            }
        }
    }
    if (timed_out) ::kill(-forked->pid, SIGKILL), ::kill(forked->pid, SIGKILL);
    int status = 0;
    reap(forked->pid, &status);
    if (timed_out) return fail("it did not finish in time");
    captured.exit_status = decode_wait_status(status);
    return captured;
}

EnvironmentPairs current_environment() {
    EnvironmentPairs pairs;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        pairs.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return pairs;
}

}  // namespace orlato
