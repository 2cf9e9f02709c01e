// Figures of a rewrite on the local text model, printed for a person to read;
// no test runs this. Our stand-in engine server plays llama-server, started
// by the text engine as the program starts it, and streams a short answer.
//
// Run by hand from the repository, on a Release build:
// clang-format off
//   cmake --build build/release --target orlato_bench_text_model
//   bash -c 'source scripts/desktop-env.sh && desktop_env_start /tmp/orlato-bench-t &&
//            build/release/bench/orlato_bench_text_model; desktop_env_stop /tmp/orlato-bench-t'
// clang-format on
//
// It prints:
//  1. the request overhead: the chat-completion body of the client's own
//     request builder, posted 50 times through ask_text_server and 50 times
//     through `curl -N` to the same server in the same run, alternating.
//     Ours is timed to the first piece of text handed on and to the end of
//     the answer; curl by its own time_starttransfer (first byte) and
//     time_total, so that its process start, reported apart, is not counted.
//     Our first-text time includes reading and decoding the first event,
//     which curl's first byte does not. Goal: our medians within 2 ms of
//     curl's;
//  2. from the first byte of the streamed answer leaving the server (the
//     stand-in notes the moment on the shared steady clock) to the first
//     character of the answer in the GTK test field, through the cleanup
//     the session runs (run_cleanup over the local rewriter, erasing the
//     dictated words by Backspace and typing the answer by XTEST): median
//     and 95th percentile of 20 runs, split at the moment the rewrite engine
//     hands on its first text. Goal: median under 10 ms. The field is read
//     in a loop over its pipe; the mean time of one read is the resolution.
//     Without the X server of scripts/desktop-env.sh only part 1 runs.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.h"
#include "bench_figures.h"
#include "core/dictation/cleanup.h"
#include "core/engine/text_engine.h"
#include "core/rewrite/local_rewriter.h"
#include "core/rewrite/text_model_client.h"
#include "core/rewrite/text_request.h"
#include "core/typing/typer.h"
#include "core/typing/typing_target.h"
#include "desktop/typing_support.h"
#include "platform/desktop.h"
#include "platform/http_transport.h"
#include "platform/thread_names.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace {

using namespace orlato;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;
using bench::percentile;

constexpr int k_request_rounds = 50;
constexpr int k_typing_runs = 20;
constexpr std::string_view k_dictated = "so um this is it and uh that is all";
constexpr std::string_view k_answer = "So this is it, and that is all.";

void print_figures(const char* label, const std::vector<double>& values) {
    std::printf("  %-34s median %8.3f ms, p95 %8.3f ms\n", label, percentile(values, 0.5),
                percentile(values, 0.95));
}

// The moments the stand-in noted, one per streamed answer, once there are
// `count` of them (it writes each line after its answer).
std::vector<Clock::time_point> sent_moments(const std::filesystem::path& file, std::size_t count) {
    std::vector<Clock::time_point> moments;
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        moments.clear();
        std::ifstream in(file);
        long long nanoseconds = 0;
        while (in >> nanoseconds) moments.emplace_back(std::chrono::nanoseconds(nanoseconds));
        if (moments.size() >= count) break;
        std::this_thread::sleep_for(1ms);
    }
    return moments;
}

// The rewrite engine the session would use, noting when it hands on its
// first piece of text.
class TimedRewriter final : public RewriteEngine {
public:
    explicit TimedRewriter(RewriteEngine& inner) : m_inner(inner) {}

    RewriteStatus rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                          const RewriteSink& on_text) override {
        return m_inner.rewrite(request, cancel, [&](std::string_view piece) {
            if (!m_first) m_first = Clock::now();
            on_text(piece);
        });
    }
    void prepare() override { m_inner.prepare(); }

    // Read after the rewrite's thread was joined.
    std::optional<Clock::time_point> take_first() { return std::exchange(m_first, std::nullopt); }

private:
    RewriteEngine& m_inner;
    std::optional<Clock::time_point> m_first;
};

// The server the text engine started, once it is ready.
std::optional<TextServerLease> ready_server(TextEngine& engine, const TextEngineConfig& config) {
    engine.ensure(config);
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        const TextServerLook look = engine.look_for_server();
        if (look.kind == TextServerLook::Kind::Ready) return look.lease;
        if (look.kind == TextServerLook::Kind::Failed) {
            std::fprintf(stderr, "the text server failed: %s\n", look.reason.c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "the text server was not ready in time\n");
    return std::nullopt;
}

// curl's first-byte and total times in milliseconds, and the wall time of
// its whole process.
struct CurlRun {
    double first_byte = 0;
    double total = 0;
    double process = 0;
};

std::optional<CurlRun> run_curl(const std::string& command) {
    const auto begun = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    double first_byte = -1, total = -1;
    const bool read = std::fscanf(pipe, "%lf %lf", &first_byte, &total) == 2;
    const int status = pclose(pipe);
    if (!read || status != 0) return std::nullopt;
    return CurlRun{first_byte * 1000, total * 1000, milliseconds(Clock::now() - begun)};
}

bool request_overhead(const TextServerLease& lease, const std::filesystem::path& folder,
                      const RewriteRequest& request) {
    const TextServerAddress server{"http://127.0.0.1:" + std::to_string(lease.port), lease.key};
    // The body and the headers go to curl in files, so that the key is not
    // on a command line other users can read.
    const auto body_file = folder / "body.json";
    const auto header_file = folder / "headers.txt";
    std::ofstream(body_file, std::ios::binary) << text_request_body(request);
    std::ofstream(header_file, std::ios::binary)
        << "Content-Type: application/json\nAuthorization: Bearer " << lease.key << "\n";
    const std::string command = "curl -N -s -o /dev/null -w '%{time_starttransfer} %{time_total}' -H @'" +
                                header_file.string() + "' --data-binary @'" + body_file.string() + "' '" +
                                chat_completions_address(server.base) + "'";

    std::vector<double> our_first, our_total, curl_first, curl_total, curl_process;
    const std::atomic<bool> cancel{false};
    for (int round = 0; round < k_request_rounds; ++round) {
        std::optional<Clock::time_point> first;
        std::string answer;
        const auto begun = Clock::now();
        const Status asked =
            ask_text_server(system_http_transport(), server, request, cancel, [&](std::string_view piece) {
                if (!first) first = Clock::now();
                answer += piece;
            });
        const auto ended = Clock::now();
        if (!asked || answer != k_answer || !first) {
            std::fprintf(stderr, "our request failed: %s\n",
                         asked ? answer.c_str() : asked.error().text.c_str());
            return false;
        }
        our_first.push_back(milliseconds(*first - begun));
        our_total.push_back(milliseconds(ended - begun));

        const std::optional<CurlRun> curl = run_curl(command);
        if (!curl) {
            std::fprintf(stderr, "curl failed\n");
            return false;
        }
        curl_first.push_back(curl->first_byte);
        curl_total.push_back(curl->total);
        curl_process.push_back(curl->process - curl->total);
    }
    std::printf("1. request overhead (%d rounds each, %zu-byte body, %zu-byte answer):\n", k_request_rounds,
                text_request_body(request).size(), k_answer.size());
    print_figures("ask_text_server, first text", our_first);
    print_figures("curl -N, time_starttransfer", curl_first);
    print_figures("ask_text_server, whole answer", our_total);
    print_figures("curl -N, time_total", curl_total);
    print_figures("curl's process start and end", curl_process);
    std::printf("  difference of the medians: first %.3f ms, whole %.3f ms (goal: at most 2 ms slower)\n",
                percentile(our_first, 0.5) - percentile(curl_first, 0.5),
                percentile(our_total, 0.5) - percentile(curl_total, 0.5));
    return true;
}

bool first_character(TextEngine& engine, const TextEngineConfig& config,
                     const std::filesystem::path& sent_file, const RewriteRequest& request) {
    Result<std::unique_ptr<Desktop>> desktop = x11_desktop_session().open_desktop();
    if (!desktop) {
        std::fprintf(stderr, "the desktop did not open: %s\n", desktop.error().text.c_str());
        return false;
    }
    desktop::GtkField field;
    if (field.window() == 0) {
        std::fprintf(stderr, "the GTK field did not start\n");
        return false;
    }
    LocalRewriter local(engine, system_http_transport(),
                        [config]() -> Result<TextEngineConfig> { return config; });
    TimedRewriter timed(local);

    std::vector<double> totals, to_engine, to_field;
    double reading = 0;
    std::size_t reads = 0;
    for (int run = 0; run < k_typing_runs; ++run) {
        field.set_text(std::string(k_dictated));
        const std::size_t sent_before = sent_moments(sent_file, 0).size();
        const std::atomic<bool> cancelled{false};
        Typer typer(**desktop, capture_target(**desktop));
        CleanupJob job{timed,     Cleanup::Clean, request.text, request.languages,       nullptr,
                       cancelled, desktop->get(),     &typer,       std::string(k_dictated), false};
        Result<CleanupResult> result = std::unexpected(Error{ErrorKind::Other, "not run"});
        std::thread session([&] {
            set_current_thread_name("orlato-dictation");
            result = run_cleanup(job);
        });
        // The first character of the answer is there once the field holds a
        // start of it: before that it shrinks through the dictated words,
        // which begin differently.
        std::optional<Clock::time_point> seen;
        const auto deadline = Clock::now() + 10s;
        while (!seen && Clock::now() < deadline) {
            const auto reading_since = Clock::now();
            const std::string text = field.text();
            const auto now = Clock::now();
            reading += milliseconds(now - reading_since);
            ++reads;
            if (!text.empty() && std::string_view(k_answer).starts_with(text)) seen = now;
        }
        session.join();
        const std::string final_text = field.wait_for_text(std::string(k_answer));
        const std::optional<Clock::time_point> delivered = timed.take_first();
        const std::vector<Clock::time_point> sent = sent_moments(sent_file, sent_before + 1);
        if (!result || result->notice || !seen || !delivered || sent.size() != sent_before + 1 ||
            final_text != k_answer) {
            std::fprintf(stderr, "run %d failed: field \"%s\"%s%s\n", run, final_text.c_str(),
                         result ? "" : ", ", result ? "" : result.error().text.c_str());
            return false;
        }
        totals.push_back(milliseconds(*seen - sent.back()));
        to_engine.push_back(milliseconds(*delivered - sent.back()));
        to_field.push_back(milliseconds(*seen - *delivered));
    }
    std::printf(
        "2. first byte from the server to the first character in the GTK field (%d runs, %zu "
        "characters erased first):\n",
        k_typing_runs, k_dictated.size());
    print_figures("whole", totals);
    print_figures("first byte to the engine's text", to_engine);
    print_figures("engine's text to the field", to_field);
    std::printf("  goal: median under 10 ms; one read of the field took %.3f ms on average\n",
                reading / static_cast<double>(reads));
    return true;
}

}  // namespace

int main() {
    install_system_thread_names();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlato-bench-text-model-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto script = folder / "model.json";
    std::ofstream(script, std::ios::binary)
        << R"({"replies":[{"stream":["So this ","is it, ","and that ","is all."]}]})";
    const TextEngineConfig config{ORLATO_TEST_ENGINE_SERVER, script, std::nullopt};
    const RewriteRequest request{RewriteKind::Clean, std::string(k_dictated), "", {"en-US"}};

    int status = 1;
    {
        TextEngine engine;
        const std::optional<TextServerLease> lease = ready_server(engine, config);
        if (lease && request_overhead(*lease, folder, request)) {
            status = 0;
            if (!desktop::use_test_display())
                std::printf("2. skipped: needs the X server of scripts/desktop-env.sh\n");
            else if (!first_character(engine, config, script.string() + ".sent", request))
                status = 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
