// Figures of a whole dictation on Linux, printed for a person to read; no
// test runs this. The dictation runs as the host runs it: DictationState with
// the real microphone (the virtual one of the PulseAudio test server, fed with
// a tone), our stand-in engine server as the local engine answering at once,
// and real XTEST typing into the GTK test field.
//
// Run by hand from the repository, on a Release build:
// clang-format off
//   cmake --build build/linux --target orlato_bench_dictation
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-d &&
//            build/linux/bench/orlato_bench_dictation; desktop_env_stop /tmp/orlato-bench-d'
// clang-format on
//
// It prints:
//  1. the time from the key's release (the dictation's last audio block) to
//     the last character in the field: median and 90th percentile of 20
//     runs, and how much of it was spent waiting for the engine (the
//     recognizer's last round trip) against our own code (the session,
//     shaping, typing, and the X server and field taking the keys); goal:
//     median under 150 ms;
//  2. the CPU time of this process per second of audio while listening, as
//     a share of one core; the engine is a process of its own and does not
//     count; goal: under 2 %.

#include <time.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "bench_figures.h"
#include "desktop/dictation_support.h"
#include "desktop/typing_support.h"
#include "platform/thread_names.h"

namespace {

using namespace orlato;
using namespace orlato::desktop;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;
using bench::percentile;

// Time spent waiting in the recognizer's finish, apart from the time our
// own code spends in the event sink (which types the text).
struct EngineWait {
    std::atomic<std::int64_t> nanoseconds{0};
};

class TimedStream final : public RecognitionStream {
public:
    TimedStream(std::unique_ptr<RecognitionStream> inner, std::shared_ptr<EngineWait> wait)
        : m_inner(std::move(inner)), m_wait(std::move(wait)) {}

    Result<std::optional<TranscriptEvent>> feed(std::span<const std::int16_t> samples) override {
        return m_inner->feed(samples);
    }
    Status finish(const EventSink& on_event) override {
        Clock::duration in_sink{0};
        const auto begun = Clock::now();
        Status status = m_inner->finish([&](const TranscriptEvent& event) {
            const auto handing = Clock::now();
            Status handed = on_event(event);
            in_sink += Clock::now() - handing;
            return handed;
        });
        const auto waited = Clock::now() - begun - in_sink;
        m_wait->nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
        return status;
    }
    std::optional<std::string> take_partial() override { return m_inner->take_partial(); }

private:
    std::unique_ptr<RecognitionStream> m_inner;
    std::shared_ptr<EngineWait> m_wait;
};

class TimedProvider final : public SpeechProvider {
public:
    TimedProvider(std::shared_ptr<SpeechProvider> inner, std::shared_ptr<EngineWait> wait)
        : m_inner(std::move(inner)), m_wait(std::move(wait)) {}

    ProviderKind kind() const override { return m_inner->kind(); }
    bool gives_partials() const override { return m_inner->gives_partials(); }
    Result<std::unique_ptr<RecognitionStream>> start(const std::vector<std::string>& languages) override {
        auto stream = m_inner->start(languages);
        if (!stream) return std::unexpected(stream.error());
        return std::make_unique<TimedStream>(std::move(*stream), m_wait);
    }

private:
    std::shared_ptr<SpeechProvider> m_inner;
    std::shared_ptr<EngineWait> m_wait;
};

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds of each thread of this process, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<std::string, ThreadTime> thread_times() {
    std::map<std::string, ThreadTime> times;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::ifstream stat(entry.path() / "stat");
        std::string name, line;
        std::getline(comm, name);
        std::getline(stat, line);
        // The fields after the name in parentheses; utime and stime are the
        // 14th and 15th of the whole line.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int index = 3; rest >> field; ++index) {
            if (index == 14) user = std::stod(field);
            if (index == 15) {
                system = std::stod(field);
                break;
            }
        }
        times[entry.path().filename().string()] = {name, (user + system) / tick};
    }
    return times;
}

// Feeds the tone and releases the key as soon as the last of it has been
// played; returns the moment of the release.
Clock::time_point speak_and_release(DictationDriver& driver, const std::filesystem::path& folder,
                                    const std::vector<std::int16_t>& sound) {
    MicFeed feed(folder, sound);
    feed.wait();
    std::this_thread::sleep_for(150ms);
    const auto released = Clock::now();
    driver.state().finish();
    return released;
}

}  // namespace

int main() {
    // The program hands its threads' names to the system when it starts;
    // so does the benchmark, so that the figures below can name them.
    install_system_thread_names();
    if (std::getenv("PULSE_SERVER") == nullptr || !use_test_display()) {
        std::fprintf(stderr, "needs the PulseAudio server and the X server of scripts/desktop-env.sh\n");
        return 1;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlato-bench-dictation-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    GtkField field;
    if (field.window() == 0) {
        std::fprintf(stderr, "the GTK field did not start\n");
        return 1;
    }
    auto warm_backend = make_capture_backend();
    auto warm_up = std::make_unique<MicrophoneWarmUp>(*warm_backend);

    ScriptedEngine engine(folder, {"the quick brown fox jumps over the lazy dog"});
    auto wait = std::make_shared<EngineWait>();
    ProviderBuilder scripted = engine.builder();
    DriverParts parts;
    parts.build_provider = [scripted, wait](const Settings& settings) -> Result<std::shared_ptr<SpeechProvider>> {
        auto inner = scripted(settings);
        if (!inner) return std::unexpected(inner.error());
        return std::shared_ptr<SpeechProvider>(std::make_shared<TimedProvider>(std::move(*inner), wait));
    };
    DictationDriver driver(dictation_settings(folder / "memos"), std::move(parts));

    // 1. Release to last character. The first run only finds out what the
    // field holds in the end (shaping may change the engine's text).
    const auto sound = tone(0.6);
    std::string expected;
    std::vector<double> totals, waits;
    for (int run = 0; run <= 20; ++run) {
        field.set_text("");
        driver.start(DictationMode::Type);
        if (!driver.wait_listening()) {
            std::fprintf(stderr, "the microphone delivered nothing\n");
            return 1;
        }
        wait->nanoseconds = 0;
        const auto released = speak_and_release(driver, folder, sound);
        Clock::time_point last_character;
        if (run == 0) {
            eventually([&] { return !field.text().empty(); }, 10s);
            std::this_thread::sleep_for(1s);
            expected = field.text();
            last_character = Clock::now();
        } else {
            const auto deadline = released + 10s;
            while (field.text() != expected && Clock::now() < deadline) {
            }
            last_character = Clock::now();
        }
        if (!driver.wait_ended(30s) || !driver.errors().empty() || expected.empty()) {
            std::fprintf(stderr, "run %d failed: field \"%s\"; %s\n", run, field.text().c_str(),
                         driver.error_text().c_str());
            return 1;
        }
        if (run == 0) continue;
        totals.push_back(milliseconds(last_character - released));
        waits.push_back(static_cast<double>(wait->nanoseconds.load()) / 1e6);
    }
    double total_sum = 0, wait_sum = 0;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        total_sum += totals[i];
        wait_sum += waits[i];
    }
    std::printf("release to last character (%zu runs, %zu characters typed):\n", totals.size(), expected.size());
    std::printf("  median %.1f ms, p90 %.1f ms (goal: median under 150 ms)\n", percentile(totals, 0.5),
                percentile(totals, 0.9));
    std::printf("  waiting for the engine %.1f %%, our code, the X server and the field %.1f %%\n",
                100 * wait_sum / total_sum, 100 * (total_sum - wait_sum) / total_sum);

    // 2. CPU while listening: ten seconds of sound with pauses, so that the
    // local recognizer cuts and sends chunks and their text is typed, as in
    // a real dictation.
    field.set_text("");
    std::vector<std::int16_t> speech;
    for (int i = 0; i < 3; ++i) speech = joined({speech, tone(2.5), silence(0.9)});
    speech = joined({speech, silence(0.3)});
    const double audio_seconds = static_cast<double>(speech.size()) / 16000.0;
    driver.start(DictationMode::Type);
    if (!driver.wait_listening()) return 1;
    // The dictation's own stream keeps the virtual microphone awake now; the
    // warm-up stream is not part of a host and would be counted.
    warm_up.reset();
    const auto threads_before = thread_times();
    const double cpu_before = process_cpu_seconds();
    const auto listening_since = Clock::now();
    speak_and_release(driver, folder, speech);
    const double listened = std::chrono::duration<double>(Clock::now() - listening_since).count();
    const double cpu = process_cpu_seconds() - cpu_before;
    const auto threads_after = thread_times();
    driver.wait_ended(30s);
    // The main thread plays the host's part, which is idle while listening,
    // but here it also writes the sound and starts pacat: not counted.
    const std::string main_id = std::to_string(getpid());
    const double main_cpu = threads_after.at(main_id).seconds - threads_before.at(main_id).seconds;
    const double host_cpu = cpu - main_cpu;
    std::printf("host CPU while listening: %.3f s over %.1f s of audio (%.1f s listened), %.2f %% of one core "
                "(goal: under 2 %%); the bench's own feeding took %.3f s more\n",
                host_cpu, audio_seconds, listened, 100 * host_cpu / listened, main_cpu);
    // By thread name (to the clock tick of the system, 10 ms), those that
    // used any; threads that ended meanwhile are not listed.
    std::map<std::string, double> by_name;
    for (const auto& [id, after] : threads_after) {
        if (id == main_id) continue;
        const auto before = threads_before.find(id);
        by_name[after.name] += after.seconds - (before != threads_before.end() ? before->second.seconds : 0);
    }
    for (const auto& [name, seconds] : by_name)
        if (seconds > 0) std::printf("  %-16s %.2f s\n", name.c_str(), seconds);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
