// Child processes on Linux: fork and exec on the long-lived spawning thread,
// each child the leader of a process group of its own.
//
// A child that ends with us asks the kernel for SIGKILL when its parent goes
// (PR_SET_PDEATHSIG). That request is tied to the thread that forked, not to
// the process: a child forked by a short-lived worker (the thread that
// prepares the engine ahead of a dictation) would be killed the moment that
// worker ended. Every fork therefore happens on "orlato-spawner".
//
// Every pipe descriptor is close-on-exec until the child moves its ends onto
// 0, 1 and 2, so that no other child started meanwhile inherits them and
// holds them open.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "base/thread_name.h"
#include "platform/linux/posix/child_pipes_linux.h"
#include "platform/linux/posix/errno_reason.h"
#include "platform/processes.h"

extern char** environ;

namespace orlato {
namespace {

std::unexpected<Error> errno_failure(int code) {
    return fail(errno_reason(code));
}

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
//
// The spawner is a static object, and so are others that start children:
// the text engine's thread may be restarting its server while the program
// leaves main. The spawner may go first; a start asked for after that fails
// at once ("the program is ending") instead of waiting for a thread that is
// gone. Its lock and queue are never freed, so that a late caller still
// finds them.
class Spawner {
public:
    static Spawner& instance() {
        static Spawner spawner;
        return spawner;
    }

    // The work's result, or `ended` once the spawning thread has stopped.
    template <class F, class R = decltype(std::declval<F&>()())>
    R run(F work, R ended) {
        // Shared, since the spawning thread may still be leaving the task
        // when the caller already has its result.
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        auto result = task->get_future();
        Queue& queue = shared_queue();
        {
            std::lock_guard lock(queue.mutex);
            if (queue.stopping) return ended;
            queue.jobs.emplace_back([task] { (*task)(); });
        }
        queue.signal.notify_one();
        return result.get();
    }

    ~Spawner() {
        Queue& queue = shared_queue();
        {
            std::lock_guard lock(queue.mutex);
            queue.stopping = true;
        }
        queue.signal.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable signal;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    static Queue& shared_queue() {
        static Queue* const queue = new Queue;
        return *queue;
    }

    Spawner() : m_thread([] { loop(); }) {}

    // Jobs queued before the stop still run; none is queued after it.
    static void loop() {
        set_current_thread_name("orlato-spawner");
        Queue& queue = shared_queue();
        std::unique_lock lock(queue.mutex);
        for (;;) {
            queue.signal.wait(lock, [&queue] { return queue.stopping || !queue.jobs.empty(); });
            if (queue.jobs.empty()) return;
            auto job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::thread m_thread;
};

// The paths to try, in order, as execvp would: the program itself when it
// holds a slash or is not to be looked up, else each folder of PATH (an
// empty entry is the working folder) joined with the name.
std::vector<std::string> program_candidates(const ChildSpec& spec) {
    std::string program = spec.program.string();
    if (spec.lookup == ProgramLookup::AsGiven || program.find('/') != std::string::npos) return {program};
    std::vector<std::string> candidates;
    if (program.empty()) return candidates;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    for (;;) {
        auto end = folders.find(':');
        std::string_view folder = folders.substr(0, end);
        candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
        if (end == std::string_view::npos) break;
        folders.remove_prefix(end + 1);
    }
    return candidates;
}

// What the child reports through the status pipe when it cannot run the
// program: the step that failed and its errno.
enum class ChildStep : int { Streams, Folder, Exec };
struct ChildReport {
    ChildStep step;
    int code;
};

struct Forked {
    pid_t pid = -1;
    Fd input, output, errors;  // our ends, for the streams asked for as pipes
};

using ForkResult = std::expected<Forked, StartFailure>;

StartFailure start_failure(int code, bool not_found = false) {
    return {Error{ErrorKind::Other, errno_reason(code)}, not_found};
}

// Forks and executes the program. Everything the child needs is prepared
// before the fork, since a child of a threaded program may only make
// async-signal-safe calls.
ForkResult fork_exec(const ChildSpec& spec) {
    std::vector<std::string> candidates = program_candidates(spec);
    if (candidates.empty()) return std::unexpected(start_failure(ENOENT, true));
    std::vector<std::string> arguments;
    arguments.push_back(spec.program.string());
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
    if (null_fd.get() < 0) return std::unexpected(start_failure(errno));
    auto status_pipe = make_pipe();
    if (!status_pipe) return std::unexpected(StartFailure{status_pipe.error()});
    PipeEnds pipes[3];
    const ChildStream uses[3] = {spec.input, spec.output, spec.errors};
    int child_fds[3];
    for (int i = 0; i < 3; ++i) {
        child_fds[i] = null_fd.get();
        if (uses[i] != ChildStream::Pipe) continue;
        auto p = make_pipe();
        if (!p) return std::unexpected(StartFailure{p.error()});
        pipes[i] = std::move(*p);
        child_fds[i] = i == 0 ? pipes[i].read.get() : pipes[i].write.get();
    }
    std::vector<const char*> paths;
    for (const auto& c : candidates) paths.push_back(c.c_str());

    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    const bool ends_with_us = spec.lifetime == ChildLifetime::EndsWithUs;
    const pid_t parent = getpid();
    const int status_fd = status_pipe->write.get();
    pid_t pid = fork();
    if (pid < 0) return std::unexpected(start_failure(errno));
    if (pid == 0) {
        auto report = [status_fd](ChildStep step, int code) {
            ChildReport r{step, code};
            (void)!write(status_fd, &r, sizeof r);
            _exit(127);
        };
        setpgid(0, 0);
        if (ends_with_us) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);  // the program ended before the request took hold
        }
        // No blocked signals, and the usual signals back to their default
        // action (we may ignore SIGPIPE ourselves).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaction(number, &default_action, nullptr);
        for (int i = 0; i < 3; ++i) {
            if (dup2(child_fds[i], i) < 0) report(ChildStep::Streams, errno);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) report(ChildStep::Folder, errno);
        // As execvp: a candidate that is missing or not executable is passed
        // over, and denied access is the reason when no candidate runs.
        int code = ENOENT;
        bool denied = false;
        for (const char* path : paths) {
            execve(path, argv.data(), env);
            code = errno;
            if (code == EACCES) denied = true;
            if (code != ENOENT && code != ENOTDIR && code != EACCES) break;
        }
        if (denied && (code == ENOENT || code == ENOTDIR || code == EACCES)) code = EACCES;
        report(ChildStep::Exec, code);
    }
    // Also set here, so that the group exists before the parent first
    // signals it, whichever side runs first.
    setpgid(pid, pid);
    status_pipe->write.reset();
    pipes[0].read.reset();
    pipes[1].write.reset();
    pipes[2].write.reset();
    ChildReport report{};
    ssize_t got;
    do {
        got = ::read(status_pipe->read.get(), &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        // The exec failed; the child has ended already or is about to.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        const bool missing =
            report.step == ChildStep::Exec && (report.code == ENOENT || report.code == ENOTDIR);
        return std::unexpected(start_failure(report.code, missing));
    }
    return Forked{pid, std::move(pipes[0].write), std::move(pipes[1].read), std::move(pipes[2].read)};
}

int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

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
    LinuxChild(Forked forked, ChildLifetime lifetime)
        : m_pid(forked.pid),
          m_lifetime(lifetime),
          m_input(std::move(forked.input)),
          m_output(std::move(forked.output)),
          m_errors(std::move(forked.errors)) {}

    ~LinuxChild() override {
        if (m_lifetime == ChildLifetime::EndsWithUs) {
            (void)terminate_and_wait();
            return;
        }
        // Nobody waited: take the exit status if there is one, so that no
        // zombie stays.
        std::lock_guard lock(m_mutex);
        if (!m_reaped) {
            int status = 0;
            waitpid(m_pid, &status, WNOHANG);
        }
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(m_pid); }

    Result<std::optional<int>> exit_status() override {
        std::lock_guard lock(m_mutex);
        if (m_reaped) return decode_wait_status(m_status);
        int status = 0;
        pid_t got;
        do {
            got = waitpid(m_pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return errno_failure(errno);
        if (got == 0) return std::optional<int>();
        record(status);
        return decode_wait_status(status);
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
        reap_locked();
        if (m_reaped && WIFEXITED(m_status)) return WEXITSTATUS(m_status);
        return std::nullopt;
    }

    void terminate() override {
        std::lock_guard lock(m_mutex);
        if (m_reaped) return;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    Status terminate_and_wait() override {
        std::lock_guard lock(m_mutex);
        if (m_reaped) return {};
        // The whole group, then the leader by itself in case it left the group.
        ::kill(-m_pid, SIGKILL);
        if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH) return errno_failure(errno);
        reap_locked();
        return {};
    }

    Status suspend() override {
        if (has_ended()) return fail("the process has no threads");
        if (::kill(-m_pid, SIGSTOP) != 0) return errno_failure(errno);
        // The signal is delivered asynchronously; wait briefly until the
        // leader reads as stopped, so the caller's view is settled.
        for (int i = 0; i < 200 && process_state(m_pid) != 'T'; ++i) usleep(500);
        return {};
    }

    Status resume() override {
        if (has_ended()) return fail("the process has no threads");
        if (::kill(-m_pid, SIGCONT) != 0) return errno_failure(errno);
        return {};
    }

    std::unique_ptr<ChildWriter> take_input() override {
        if (m_input.get() < 0) return nullptr;
        return make_child_writer(std::move(m_input));
    }
    std::unique_ptr<ChildReader> take_output() override {
        if (m_output.get() < 0) return nullptr;
        return make_child_reader(std::move(m_output));
    }
    std::unique_ptr<ChildReader> take_errors() override {
        if (m_errors.get() < 0) return nullptr;
        return make_child_reader(std::move(m_errors));
    }

private:
    bool has_ended() {
        std::lock_guard lock(m_mutex);
        return m_reaped;
    }
    void record(int status) {
        m_reaped = true;
        m_status = status;
    }
    // Blocks until the child can be reaped, and reaps it.
    void reap_locked() {
        if (m_reaped) return;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(m_pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        // ECHILD: someone else reaped it; it has ended all the same.
        record(got == m_pid ? status : -1);
    }

    pid_t m_pid;
    ChildLifetime m_lifetime;
    Fd m_input, m_output, m_errors;
    std::mutex m_mutex;
    bool m_reaped = false;
    int m_status = 0;  // as waitpid gave it
};

}  // namespace

ChildStart start_child(const ChildSpec& spec) {
    auto forked = Spawner::instance().run([&] { return fork_exec(spec); },
                                          ForkResult(std::unexpected(StartFailure{
                                              Error{ErrorKind::Other, "the program is ending"}, false})));
    if (!forked) return std::unexpected(forked.error());
    return std::make_unique<LinuxChild>(std::move(*forked), spec.lifetime);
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
