// Figures of the audio path, printed for a person to read; no test runs this.
// It needs the PulseAudio server of scripts/desktop-env.sh (with its virtual
// microphone) and the `pacat` and `lame` commands. Run it from the source
// folder, on a Release build:
//
// clang-format off
//   source scripts/desktop-env.sh && desktop_env_start /tmp/pa && build/linux/bench/orlato_bench_audio; desktop_env_stop
// clang-format on
//
// It prints:
//  1. the time from the start of a dictation to its first samples with the
//     microphone kept open by the keeper, and with the microphone opened
//     afresh (median of 20 each; goal: kept under 15 ms);
//  2. the wall time to encode a 10-minute WAV to MP3 with our encoder (read,
//     level adjustment and encoding, as the `encode` tool does) and with the
//     `lame` command at the same bit rate and output rate (goal: ours no
//     slower);
//  3. what MicrophoneStream costs per second of audio (silence limit and
//     level records), as a share of one core (goal: under 0.1 %).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_format.h"
#include "core/audio/audio_tools.h"
#include "core/audio/capture_session.h"
#include "core/audio/microphone_keeper.h"
#include "core/audio/microphone_stream.h"
#include "core/audio/silence_limit.h"
#include "core/audio/wav.h"
#include "platform/audio_capture.h"
#include "fakes/fake_capture.h"
#include "platform/mp3_encoder.h"
#include "support/child_process.h"

namespace orlato {
namespace {

using Clock = std::chrono::steady_clock;
using Child = testing_support::ChildProcess;
namespace fs = std::filesystem;

constexpr const char* k_usage =
    "usage: source scripts/desktop-env.sh && desktop_env_start /tmp/pa && "
    "build/linux/bench/orlato_bench_audio; desktop_env_stop\n"
    "Needs the PulseAudio server of scripts/desktop-env.sh (PULSE_SERVER set) and the pacat and lame "
    "commands.\n";

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A 440 Hz tone with noise under it, as a voice memo's level is.
std::vector<std::int16_t> tone_with_noise(std::size_t length) {
    std::vector<std::int16_t> samples(length);
    std::uint32_t seed = 12345;
    constexpr double k_two_pi = 6.283185307179586;
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 16) - 32768.0) / 32768.0 * 300.0;
        const double tone = 3000.0 * std::sin(k_two_pi * 440.0 * static_cast<double>(i) / k_sample_rate);
        samples[i] = static_cast<std::int16_t>(std::lround(tone + noise));
    }
    return samples;
}

// Reads from the stream until the first samples come; the stream then ends.
// Returns the milliseconds from `start` to the first samples, or a negative
// number on failure.
double first_samples_ms(Result<std::unique_ptr<MicrophoneStream>> stream, CaptureSession& session,
                        Clock::time_point start) {
    if (!stream) {
        std::fprintf(stderr, "opening the stream failed: %s\n", stream.error().text.c_str());
        return -1;
    }
    std::vector<std::int16_t> block(k_block_samples);
    auto got = (*stream)->read(block);
    const double elapsed = milliseconds_since(start);
    if (!got || *got == 0) {
        std::fprintf(stderr, "reading failed: %s\n", got ? "the stream ended" : got.error().text.c_str());
        return -1;
    }
    session.stop_requested = true;
    while ((*stream)->read(block).value_or(0) > 0) {
    }
    return elapsed;
}

bool bench_start_of_recording(const fs::path& folder) {
    constexpr int k_runs = 20;
    // Ten minutes of audio played into the virtual microphone keeps samples
    // flowing for the whole measurement; a short latency makes the null sink
    // render in small steps as a real microphone delivers.
    const fs::path raw = folder / "feed.raw";
    {
        const std::vector<std::int16_t> feed = tone_with_noise(k_sample_rate * 600);
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(feed.data()), static_cast<std::streamsize>(feed.size() * 2));
    }
    Child feeder({"pacat", "-d", "micfeed", "--rate=16000", "--channels=1", "--format=s16le", "--raw",
                  "--latency-msec=10", raw.string()});
    if (!feeder.started()) {
        std::fprintf(stderr, "pacat could not be started\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto backend = make_capture_backend();
    MicrophoneKeeperOptions options;
    options.log = [](std::string_view line) {
        std::fprintf(stderr, "keeper: %.*s\n", int(line.size()), line.data());
    };
    MicrophoneKeeper keeper(*backend, options);
    keeper.start_keeper("");
    // A stopped microphone is kept only while the device notices are watched.
    const auto watch_deadline = Clock::now() + std::chrono::seconds(5);
    while (!keeper.watching() && Clock::now() < watch_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The first dictation opens the microphone; the keeper keeps it after.
    {
        CaptureSession session;
        if (first_samples_ms(MicrophoneStream::open(keeper, session), session, Clock::now()) < 0)
            return false;
    }
    std::vector<double> kept;
    for (int run = 0; run < k_runs; ++run) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!keeper.keeps_device() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!keeper.keeps_device()) {
            std::fprintf(stderr, "the keeper did not keep the microphone\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CaptureSession session;
        const auto start = Clock::now();
        const double elapsed = first_samples_ms(MicrophoneStream::open(keeper, session), session, start);
        if (elapsed < 0) return false;
        kept.push_back(elapsed);
    }

    std::vector<double> fresh;
    for (int run = 0; run < k_runs; ++run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CaptureSession session;
        const auto start = Clock::now();
        const double elapsed = first_samples_ms(
            MicrophoneStream::open_direct(*backend, "", CapturePurpose::Dictation, session), session, start);
        if (elapsed < 0) return false;
        fresh.push_back(elapsed);
    }
    std::printf("start of recording to the first samples (median of %d):\n", k_runs);
    std::printf("  kept microphone   %8.2f ms  (min %.2f, max %.2f; goal under 15 ms)\n", median(kept),
                *std::min_element(kept.begin(), kept.end()), *std::max_element(kept.begin(), kept.end()));
    std::printf("  opened afresh     %8.2f ms  (min %.2f, max %.2f)\n", median(fresh),
                *std::min_element(fresh.begin(), fresh.end()), *std::max_element(fresh.begin(), fresh.end()));
    return true;
}

// Runs a command to its end; the wall time in milliseconds, or a negative
// number when it failed.
double timed_command(std::vector<std::string> arguments) {
    const auto start = Clock::now();
    Child child(std::move(arguments));
    if (!child.started() || child.wait() != 0) return -1;
    return milliseconds_since(start);
}

bool bench_mp3(const fs::path& folder) {
    const fs::path wav = folder / "ten-minutes.wav";
    if (auto written = write_wav(wav, tone_with_noise(k_sample_rate * 600), k_sample_rate); !written) {
        std::fprintf(stderr, "%s\n", written.error().text.c_str());
        return false;
    }
    auto encoder = make_mp3_encoder();
    const auto start = Clock::now();
    const Status encoded = run_encode_tool(wav, folder / "ours.mp3", *encoder, [](std::string_view) {});
    const double ours = milliseconds_since(start);
    if (!encoded) {
        std::fprintf(stderr, "our encoding failed: %s\n", encoded.error().text.c_str());
        return false;
    }
    const double lame = timed_command({"lame", "--quiet", "-b", "128", "--resample", "32", "-m", "m",
                                       wav.string(), (folder / "lame.mp3").string()});
    // Ours runs LAME's quality 5; the command's default is 3, which costs
    // more. The same quality shows what the rest of our path costs.
    const double lame_q5 = timed_command({"lame", "--quiet", "-q", "5", "-b", "128", "--resample", "32", "-m",
                                          "m", wav.string(), (folder / "lame-q5.mp3").string()});
    if (lame < 0 || lame_q5 < 0) {
        std::fprintf(stderr, "the lame command failed (is it installed?)\n");
        return false;
    }
    std::printf("MP3 encoding of a 10-minute 16 kHz mono WAV at 128 kbit/s, 32 kHz out (one run each):\n");
    std::printf("  our encode (read, level, encode)  %8.0f ms  (%.1f KiB)\n", ours,
                static_cast<double>(fs::file_size(folder / "ours.mp3")) / 1024);
    std::printf("  lame -b 128 --resample 32 -m m    %8.0f ms  (%.1f KiB; goal: ours no slower)\n", lame,
                static_cast<double>(fs::file_size(folder / "lame.mp3")) / 1024);
    std::printf("  the same with -q 5 (our quality)  %8.0f ms\n", lame_q5);
    return true;
}

bool bench_stream_cost() {
    constexpr std::size_t k_seconds = 3600;
    // Speech-like bursts (a second of tone and noise) every ten seconds over
    // quiet noise, so the floor moves and loud runs happen.
    const std::vector<std::int16_t> loud = tone_with_noise(k_sample_rate * 10);
    std::vector<std::int16_t> ten_seconds(loud.size());
    for (std::size_t i = 0; i < ten_seconds.size(); ++i)
        ten_seconds[i] = i < k_sample_rate ? loud[i] : static_cast<std::int16_t>(loud[i] / 100);

    FakeCaptureBackend backend;
    backend.set_microphones({{"mic", "Microphone"}}, "mic");
    // Packets of 10 ms, as the PulseAudio stream delivers them.
    const std::size_t packet = k_sample_rate / 100;
    for (std::size_t second = 0; second < k_seconds; second += 10)
        for (std::size_t at = 0; at < ten_seconds.size(); at += packet)
            backend.queue_packet(
                {std::vector<std::int16_t>(ten_seconds.begin() + static_cast<long>(at),
                                           ten_seconds.begin() + static_cast<long>(at + packet))});
    const std::size_t total = k_seconds * k_sample_rate;

    CaptureSession session;
    session.stop_after_silence = 30;
    auto stream = MicrophoneStream::open_direct(backend, "", CapturePurpose::Dictation, session);
    if (!stream) {
        std::fprintf(stderr, "opening the fake microphone failed: %s\n", stream.error().text.c_str());
        return false;
    }
    std::vector<std::int16_t> block(k_block_samples);
    std::size_t read = 0;
    auto start = Clock::now();
    while (read < total) {
        auto got = (*stream)->read(block);
        if (!got || *got == 0) break;
        read += *got;
    }
    const double stream_ms = milliseconds_since(start);
    session.stop_requested = true;
    while ((*stream)->read(block).value_or(0) > 0) {
    }
    if (read != total) {
        std::fprintf(stderr, "the stream ended after %zu of %zu samples\n", read, total);
        return false;
    }

    // The silence limit and the level records alone, over the same audio.
    SilenceLimit limit(30);
    InputLevels levels;
    start = Clock::now();
    for (std::size_t second = 0; second < k_seconds; second += 10)
        for (std::size_t at = 0; at < ten_seconds.size(); at += k_block_samples) {
            const std::span<const std::int16_t> piece(ten_seconds.data() + at, k_block_samples);
            levels.record_block(piece);
            limit.feed(piece, false);
        }
    const double pure_ms = milliseconds_since(start);

    const double audio_ms = k_seconds * 1000.0;
    std::printf("MicrophoneStream processing, 1 hour of audio in 10 ms packets:\n");
    std::printf("  stream over a fake microphone     %8.1f ms  = %.4f %% of one core  (goal under 0.1 %%)\n",
                stream_ms, stream_ms / audio_ms * 100);
    std::printf("  silence limit and levels alone    %8.1f ms  = %.4f %% of one core\n", pure_ms,
                pure_ms / audio_ms * 100);
    return true;
}

}  // namespace
}  // namespace orlato

int main(int argc, char**) {
    if (argc > 1 || std::getenv("PULSE_SERVER") == nullptr) {
        std::fputs(orlato::k_usage, stderr);
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlato-audio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const bool ok =
        orlato::bench_start_of_recording(folder) && orlato::bench_mp3(folder) && orlato::bench_stream_cost();
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
