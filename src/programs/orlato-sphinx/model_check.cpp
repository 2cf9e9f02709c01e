#include "model_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "sphinx_decoder.h"

extern char** environ;

namespace orlato::sphinx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_kept_output = 64 * 1024;

// Why the child failed: the library's last error, a line such as
// 'FATAL: "ms_gauden.c", line 122: Failed to read header' (the words after
// the source location are kept) or 'calloc(-1097018422,8) failed from
// bin_mdef.c(400)'; else the child's own line ("orlato-sphinx: " + reason).
std::string failure_reason(std::string_view said) {
    std::string library;
    std::string own;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find('\n', start);
        if (end == std::string_view::npos) end = said.size();
        std::string_view line = trim_ascii(said.substr(start, end - start));
        start = end + 1;
        if (line.starts_with("orlato-sphinx: ")) {
            own = std::string(line.substr(15));
        } else if (line.starts_with("ERROR:") || line.starts_with("FATAL")) {
            const std::size_t place = line.find(", line ");
            const std::size_t colon = place == line.npos ? line.find(':') : line.find(": ", place);
            library = std::string(trim_ascii(line.substr(colon == line.npos ? line.size() : colon + 1)));
        } else if (line.find(" failed from ") != line.npos) {
            library = std::string(line);
        }
    }
    return library.empty() ? own : library;
}

}  // namespace

Status check_model_in_child(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    const std::string failure = "the model in " + path_to_utf8(folder) + " would not load";
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(failure + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::string program = "/proc/self/exe";
    std::string argument(k_check_model_argument);
    std::string path = folder.string();
    char* argv[] = {program.data(), argument.data(), path.data(), nullptr};
    // The child gets our environment without the key, which it has no use
    // for.
    std::vector<char*> envp;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("ORLATO_SPHINX_")) envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return fail(failure + ": " + std::strerror(spawned));
    }

    std::string said;
    bool timed_out = false;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd readable{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the child ended (or closed its error stream)
        said.append(buffer, static_cast<std::size_t>(got));
        if (said.size() > k_kept_output) said.erase(0, said.size() - k_kept_output);
    }
    close(pipe_fds[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return fail(failure + ": reading it took longer than " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                               " seconds");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string reason = failure_reason(said);
    if (reason.empty() && WIFSIGNALED(status)) reason = std::string("it crashed (") + strsignal(WTERMSIG(status)) + ")";
    return fail(reason.empty() ? failure : failure + ": " + reason);
}

int run_model_check(const std::filesystem::path& folder) {
    Result<std::unique_ptr<Decoder>> decoder = Decoder::load(folder, Decoder::Logging::ToStandardError);
    if (!decoder) {
        std::fprintf(stderr, "orlato-sphinx: %s\n", decoder.error().text.c_str());
        std::fflush(stderr);
        // pocketsphinx frees nothing of a model it gave up on; this process
        // ends here, so it ends at once, without the exit handlers that
        // would only count what the library left behind.
        std::_Exit(1);
    }
    // A moment of faint noise: a model can load and still fail on its first
    // audio, and that too would end the server.
    std::vector<std::int16_t> samples(16000);
    std::uint32_t state = 12345;
    for (std::int16_t& sample : samples) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<std::int16_t>(static_cast<int>((state >> 16) % 201) - 100);
    }
    Result<Transcript> transcript = (*decoder)->decode(samples);
    if (!transcript) {
        std::fprintf(stderr, "orlato-sphinx: %s\n", transcript.error().text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace orlato::sphinx
