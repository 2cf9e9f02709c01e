#pragma once
// A child process for the Linux desktop tests and benchmarks (pacat, parec,
// pactl, mpg123 and the like), started from the PATH with our environment and
// ended and reaped when the object goes. POSIX only: the Windows tests start
// their programs through the process port.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orlato::testing_support {

class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    }
    ~ChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // The process id until the process has been reaped, then -1.
    pid_t pid() const { return m_pid; }
    // Waits for the end; the exit status, or -1.
    int wait() {
        if (m_pid <= 0) return m_exit_status;
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0) {
        }
        m_pid = -1;
        m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_exit_status;
    }
    // True once the process has ended (reaping it); wait() then gives its
    // exit status.
    bool finished() {
        if (m_pid <= 0) return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_pid = -1;
        m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    void terminate() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }

private:
    pid_t m_pid = -1;
    int m_exit_status = -1;
};

}  // namespace orlato::testing_support
