// A long run of the program's busiest parts on Linux, printed for a person to
// read; no test runs this. It looks for what piles up over hours of use:
// memory, descriptors, threads and child processes of this process are
// measured before and after
//  1. 300 dictations back to back, as the host runs them: DictationState with
//     the real (virtual) microphone, our stand-in engine server as the local
//     engine, and real XTEST typing into the GTK test field; the resident
//     memory is also printed every 50 dictations, since a leak keeps growing
//     where the allocator's slack levels off;
//  2. an idle local engine cycling through suspend and resume for 30 minutes
//     (3 with --quick): used, left until its idle thread suspends it, used
//     again.
// The goal is flat: the differences printed at the end should be near zero
// (memory within the allocator's slack, the rest exactly zero).
//
// Run by hand from the repository:
// clang-format off
//   cmake --build build/linux --target orlato_bench_soak
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-s &&
//            build/linux/bench/orlato_bench_soak --quick; desktop_env_stop /tmp/orlato-bench-s'
// clang-format on

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dictation_support.h"
#include "desktop/typing_support.h"
#include "platform/thread_names.h"

namespace {

using namespace orlato;
using namespace orlato::desktop;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int k_dictations = 300;
// The first dictations fill caches and start the threads that stay (the
// keeper, the engine's idle thread); the count starts after them.
constexpr int k_settling_dictations = 10;

struct Figures {
    long resident_kb = 0;
    long descriptors = 0;
    long threads = 0;
    long children = 0;
};

long status_field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

long count_entries(const std::filesystem::path& folder) {
    long count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

// Processes whose parent is this one, zombies included: a child that was
// never waited for is a leak too.
long count_children() {
    const std::string self = std::to_string(getpid());
    long count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && std::to_string(parent) == self)
            ++count;
    }
    return count;
}

Figures measure() {
    // Memory the allocator holds free would hide a real leak or fake one;
    // it goes back to the system first.
    malloc_trim(0);
    Figures figures;
    figures.resident_kb = status_field("VmRSS");
    figures.threads = status_field("Threads");
    // The directory listing itself holds one descriptor.
    figures.descriptors = count_entries("/proc/self/fd") - 1;
    figures.children = count_children();
    return figures;
}

void report(const char* what, const Figures& before, const Figures& after) {
    std::printf("%s:\n", what);
    std::printf("  resident memory   %7ld kB -> %7ld kB  (%+ld kB)\n", before.resident_kb, after.resident_kb,
                after.resident_kb - before.resident_kb);
    std::printf("  open descriptors  %7ld    -> %7ld     (%+ld)\n", before.descriptors, after.descriptors,
                after.descriptors - before.descriptors);
    std::printf("  threads           %7ld    -> %7ld     (%+ld)\n", before.threads, after.threads,
                after.threads - before.threads);
    std::printf("  child processes   %7ld    -> %7ld     (%+ld)\n", before.children, after.children,
                after.children - before.children);
    std::fflush(stdout);
}

// One dictation of the tone: listen, speak, release the key, wait for the
// text in the field and for the session's end. The expected text is learnt
// from the first one.
bool dictate(DictationDriver& driver, GtkField& field, const std::filesystem::path& folder,
             const std::vector<std::int16_t>& sound, std::string& expected) {
    field.set_text("");
    driver.start(DictationMode::Type);
    if (!driver.wait_listening()) {
        std::fprintf(stderr, "the microphone delivered nothing\n");
        return false;
    }
    {
        MicFeed feed(folder, sound);
        feed.wait();
    }
    std::this_thread::sleep_for(150ms);
    driver.state().finish();
    if (expected.empty()) {
        eventually([&] { return !field.text().empty(); }, 10s);
        std::this_thread::sleep_for(1s);
        expected = field.text();
    } else {
        eventually([&] { return field.text() == expected; }, 10s);
    }
    const bool ended = driver.wait_ended(30s);
    if (!ended || !driver.errors().empty() || expected.empty() || field.text() != expected) {
        std::fprintf(stderr, "a dictation failed: field \"%s\", expected \"%s\"; %s\n", field.text().c_str(),
                     expected.c_str(), driver.error_text().c_str());
        return false;
    }
    driver.forget_results();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    install_system_thread_names();
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (std::getenv("PULSE_SERVER") == nullptr || !use_test_display()) {
        std::fprintf(stderr, "needs the PulseAudio server and the X server of scripts/desktop-env.sh\n");
        return 1;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlato-bench-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    ScriptedEngine engine(folder, {"the quick brown fox jumps over the lazy dog"});
    std::string expected;
    {
        GtkField field;
        if (field.window() == 0) {
            std::fprintf(stderr, "the GTK field did not start\n");
            return 1;
        }
        auto warm_backend = make_capture_backend();
        MicrophoneWarmUp warm_up(*warm_backend);
        DriverParts parts;
        parts.build_provider = engine.builder();
        DictationDriver driver(dictation_settings(folder / "memos"), std::move(parts));

        // 1. Dictations back to back.
        const auto sound = tone(0.4);
        Figures before;
        const auto began = Clock::now();
        for (int run = 0; run < k_dictations; ++run) {
            if (run == k_settling_dictations) before = measure();
            // A leak grows with every dictation; slack settles.
            if (run > k_settling_dictations && run % 50 == 0) {
                std::printf("  after %3d dictations: %ld kB resident\n", run, measure().resident_kb);
                std::fflush(stdout);
            }
            if (!dictate(driver, field, folder, sound, expected)) return 1;
        }
        const Figures after = measure();
        std::printf("%d dictations in %.0f s, \"%s\" typed each time\n", k_dictations,
                    std::chrono::duration<double>(Clock::now() - began).count(), expected.c_str());
        report("dictations (from the 10th to the last)", before, after);
    }

    // 2. An idle engine, suspended and resumed over and over.
    LocalEngineConfig config;
    config.program = k_engine_server;
    config.model = engine.script();
    config.name = "Scripted model";
    config.timings.suspend_after = 300ms;
    config.timings.busy_retry = 300ms;
    LocalEngine local(std::move(config));
    const auto cycle = [&]() -> bool {
        auto connection = local.ensure_running(EngineUse::Request);
        if (!connection) {
            std::fprintf(stderr, "%s\n", connection.error().text.c_str());
            return false;
        }
        local.mark_used();
        if (!eventually([&] { return local.is_suspended(); }, 10s)) {
            std::fprintf(stderr, "the engine was not suspended\n");
            return false;
        }
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!cycle()) return 1;
    const Figures before = measure();
    const auto length = quick ? 3min : 30min;
    const auto began = Clock::now();
    int cycles = 0;
    while (Clock::now() - began < length) {
        if (!cycle()) return 1;
        ++cycles;
    }
    const Figures after = measure();
    std::printf("%d suspend and resume cycles in %.0f s\n", cycles,
                std::chrono::duration<double>(Clock::now() - began).count());
    report("idle engine", before, after);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
