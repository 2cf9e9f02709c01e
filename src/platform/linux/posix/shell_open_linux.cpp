// Opening an address in the browser, or a file with its handler, on Linux
// through xdg-open, which picks the desktop's own way (gio, kde-open, the
// BROWSER variable...). It is started without a shell, with the address as
// its only argument and its standard streams on /dev/null.
//
// Most desktops' xdg-open hands the address to a running browser and ends at
// once, reporting failure by its exit code; the generic fallback may instead
// run the browser itself until it is closed. So the call waits a short while
// for the exit code, and an xdg-open still running after that counts as
// success. Such a child is reaped by a later call, or by the system when the
// program ends; no thread waits for it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/posix/errno_reason.h"
#include "platform/shell_open.h"

extern char** environ;

namespace orlato {
namespace {

constexpr std::chrono::milliseconds k_exit_wait{3000};
constexpr std::chrono::milliseconds k_exit_poll{20};

std::mutex g_pending_mutex;
std::vector<pid_t> g_pending;

void reap_pending() {
    std::lock_guard lock(g_pending_mutex);
    std::erase_if(g_pending, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

}  // namespace

Status open_file_with_system(const std::filesystem::path& path) {
    // xdg-open takes a path as well as an address and picks the handler of
    // the file's type; its waiting rules are the same.
    return open_in_browser(path.native());
}

Status open_in_browser(std::string_view address) {
    reap_pending();
    std::string program = "xdg-open";
    std::string argument(address);
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The host holds back SIGTERM, SIGINT and SIGHUP for its loop, and a
    // child inherits the blocked set: the editor or browser started here
    // would otherwise outlive a kill or a logout meant for it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int code = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) return fail("starting xdg-open failed: " + errno_reason(code));

    const auto deadline = std::chrono::steady_clock::now() + k_exit_wait;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            if (WIFEXITED(status))
                return fail("xdg-open ended with exit code " + std::to_string(WEXITSTATUS(status)));
            return fail("xdg-open was ended");
        }
        if (got < 0 && errno != EINTR) return fail("waiting for xdg-open failed: " + errno_reason(errno));
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(k_exit_poll);
    }
    std::lock_guard lock(g_pending_mutex);
    g_pending.push_back(pid);
    return {};
}

}  // namespace orlato
