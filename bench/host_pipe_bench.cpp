// The host thread beside a busy control pipe: the real pipe server on a Unix
// socket in a private runtime folder, 15 programs sending start and stop
// requests as fast as they get answers, and one program that never reads.
// The host (on the fake platform, with a dictation that starts and stops at
// once) runs each ApiRequests message and each 33 ms tick the way its loop
// would, and the figures are the time it spends in those handlers: the
// longest and the median. Goal: the longest well under the 33 ms tick, so
// the pipe never holds the host's loop up.
// Usage: orlato_bench_host_pipe [seconds]

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "bench_dictation.h"
#include "core/host/host.h"
#include "fakes/fake_host_platform.h"
#include "platform/local_pipe.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

// Wakes the bench's host loop from the pipe's thread.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable changed;
    bool posted = false;
    void post() {
        std::lock_guard lock(mutex);
        posted = true;
        changed.notify_one();
    }
};

int connect_to(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a start and a stop, again and again, reading whatever comes back.
void busy_program(const std::string& path, int number, const std::atomic<bool>& done,
                  std::atomic<long>& sent) {
    set_current_thread_name("bench-client");
    const int fd = connect_to(path);
    if (fd < 0) return;
    timeval wait{0, 20'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char buffer[4096];
    for (long i = 0; !done; ++i) {
        const std::string id = std::to_string(number) + "-" + std::to_string(i);
        const std::string lines = "{\"command\":\"start\",\"mode\":\"capture\",\"id\":\"" + id +
                                  "\"}\n{\"command\":\"stop\"}\n{\"command\":\"nonsense\"}\n";
        if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) < 0) break;
        sent += 3;
        while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("orlato-host-pipe-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    Wakeup wakeup;
    FakeHostPlatform platform;
    bench::BenchDictation dictation;
    HostServices services;
    services.platform = &platform;
    // The pipe's thread wakes the host through its work queue.
    platform.on_post = [&wakeup](HostMessage message) {
        if (message == HostMessage::Work) wakeup.post();
    };
    services.dictation = &dictation;
    services.runtime.clock = [] { return Clock::now(); };
    services.runtime.log = [](std::string_view line) {
        std::fprintf(stderr, "host: %.*s\n", int(line.size()), line.data());
    };
    services.shell.open_settings_page = [](SettingsPage) {};
    services.models.gate = GateChecks{[](const SpeechProviderInfo&) { return true; }, [](const Settings&) { return true; },
                               [](const Settings&) { return true; }, [](const Settings&) { return false; },
                               [] { return false; },
                               [](const Settings&) { return std::optional<std::string>(); }};
    services.models.installed = [](const CatalogModel&, bool) { return true; };
    services.pipe.start = [](std::function<void()> notify_host) {
        PipeServerConfig config;
        config.open = [](PipeAcceptor& acceptor) { return open_local_pipe("bench", acceptor); };
        config.notify_host = std::move(notify_host);
        config.log = [](std::string_view line) {
            std::fprintf(stderr, "pipe: %.*s\n", int(line.size()), line.data());
        };
        return start_pipe_server(std::move(config));
    };
    Settings settings;
    settings.provider = Provider::Local;
    settings.model = "sphinx-en";
    settings.api_transcript = true;

    Host host(settings, services, StartMode::Background);
    if (!host.start_up() || !host.pipe_running()) {
        std::fprintf(stderr, "the host or its pipe did not start\n");
        return 1;
    }
    const std::string path = (runtime / "orlato-bench").string();

    std::atomic<bool> done = false;
    std::atomic<long> sent = 0;
    const int stuck = connect_to(path);
    {
        // Its own answers fill its socket; it never reads them.
        const std::string junk = "{\"command\":\"nonsense\"}\n";
        for (int i = 0; i < 20'000; ++i)
            (void)send(stuck, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    std::vector<std::thread> programs;
    for (int i = 0; i < 15; ++i)
        programs.emplace_back(busy_program, path, i, std::cref(done), std::ref(sent));

    std::vector<Clock::duration> handling;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next_tick = Clock::now();
    while (Clock::now() < end) {
        bool requests = false;
        {
            std::unique_lock lock(wakeup.mutex);
            wakeup.changed.wait_until(lock, next_tick, [&] { return wakeup.posted; });
            requests = std::exchange(wakeup.posted, false);
        }
        const auto began = Clock::now();
        if (requests) host.on_message(HostMessage::Work);
        if (began >= next_tick) {
            host.on_timer(HostTimer::Listening);
            next_tick = began + std::chrono::milliseconds(33);
        }
        handling.push_back(Clock::now() - began);
    }
    done = true;
    for (std::thread& program : programs) program.join();
    host.shut_down();
    close(stuck);
    std::filesystem::remove_all(runtime);

    std::ranges::sort(handling);
    std::printf("requests sent by 15 programs beside one that never reads: %ld in %d s\n", sent.load(),
                seconds);
    std::printf("host loop turns: %zu; time in pipe handling per turn: median %.3f ms, 99th percentile %.3f ms, "
                "longest %.3f ms\n",
                handling.size(), milliseconds(handling[handling.size() / 2]),
                milliseconds(handling[handling.size() * 99 / 100]), milliseconds(handling.back()));
    return 0;
}
