// Measures what the host does with the settings window's state on every tick
// while a window is open (four times a second): build the whole state,
// compare it with the one sent last, and, when it changed, write it as one
// line. Also the window's side: reading that line back. The state is a busy
// user's: 40 speech models, 50 dictionary words, 10 actions.
//
// Prints the median and the 95th percentile of each step in milliseconds; the
// goal is under 1 ms for building and comparing together.
//
// Usage: orlato_bench_window_state [runs]   (default 2000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "core/window/host_message.h"
#include "support/window_samples.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

struct Figures {
    const char* step;
    std::vector<double> runs{};
};

void print(const Figures& figures) {
    std::printf("%-22s median %.4f ms  p95 %.4f ms\n", figures.step, bench::percentile(figures.runs, 0.5),
                bench::percentile(figures.runs, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 2000;
    if (argc > 2 || (argc == 2 && (runs = std::strtol(argv[1], nullptr, 10)) <= 0)) {
        std::fprintf(stderr, "usage: orlato_bench_window_state [runs]\n");
        return 2;
    }
    Figures build{"build"}, compare{"compare (equal)"}, both{"build and compare"}, write{"write line"},
        read{"read line (window)"};
    const window::WindowState last = test::full_window_state(40, 50, 10);
    std::size_t line_bytes = 0;
    std::size_t differed = 0;
    for (long i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const window::WindowState state = test::full_window_state(40, 50, 10);
        const Clock::time_point built = Clock::now();
        // Equal states are the expensive comparison: every field is looked at.
        differed += state != last;
        const Clock::time_point compared = Clock::now();
        const std::string line = window::state_message_text(state);
        const Clock::time_point written = Clock::now();
        const Result<window::HostMessage> back = window::read_host_message(line);
        const Clock::time_point parsed = Clock::now();
        if (!back) {
            std::fprintf(stderr, "the state did not read back: %s\n", back.error().text.c_str());
            return 1;
        }
        line_bytes = line.size();
        build.runs.push_back(bench::milliseconds(built - start));
        compare.runs.push_back(bench::milliseconds(compared - built));
        both.runs.push_back(bench::milliseconds(compared - start));
        write.runs.push_back(bench::milliseconds(written - compared));
        read.runs.push_back(bench::milliseconds(parsed - written));
    }
    std::printf("runs: %ld, state line: %zu bytes, unequal comparisons: %zu\n", runs, line_bytes, differed);
    for (const Figures* figures : {&build, &compare, &both, &write, &read}) print(*figures);
    std::printf("goal: build and compare under 1 ms (median)\n");
    return 0;
}
