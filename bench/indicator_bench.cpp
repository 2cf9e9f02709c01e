// Measures the indicator's drawing on the host thread: one frame (a copy of
// the background and seven bars) at scale 2, drawn every 33 ms while
// listening, whose goal is well under 50 microseconds; and the background
// (shadow, body, outline), drawn only when the scale or the accent colour
// changes, at scales 1, 2 and 16. Prints the median and the slowest round.
//
// Usage: orlato_bench_indicator [rounds]   (default 2000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/indicator/indicator_drawing.h"
#include "core/indicator/indicator_motion.h"

namespace {

using namespace orlato;
using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us;
    double slowest_us;
};

template <class Work>
Figures measure(int rounds, Work work) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work(i);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::ranges::sort(times);
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    const IndicatorGeometry frame_geometry = indicator_geometry(2, IndicatorSize::Normal);
    const IndicatorImage background = draw_background(frame_geometry);
    IndicatorImage frame;
    LevelHistory history;
    std::size_t checksum = 0;
    const Figures frame_figures = measure(rounds, [&](int i) {
        history.step((i * 7919) % 32768);
        draw_frame(background, frame_geometry, finishing_bars(history, i), k_default_accent, frame);
        checksum +=
            frame.bgra[(static_cast<std::size_t>(frame.height / 2) * frame.width + frame.width / 2) * 4];
    });
    std::printf("frame at scale 2 (%dx%d): median %.1f us, slowest %.1f us (goal under 50 us)\n",
                frame_geometry.image_width, frame_geometry.image_height, frame_figures.median_us,
                frame_figures.slowest_us);

    for (const double scale : {1.0, 2.0, 16.0}) {
        const IndicatorGeometry geometry = indicator_geometry(scale, IndicatorSize::Normal);
        const int background_rounds = scale > 8 ? std::max(1, rounds / 100) : std::max(1, rounds / 10);
        const Figures figures =
            measure(background_rounds, [&](int) { checksum += draw_background(geometry).bgra[0]; });
        std::printf("background at scale %g (%dx%d): median %.1f us, slowest %.1f us\n", scale,
                    geometry.image_width, geometry.image_height, figures.median_us, figures.slowest_us);
    }
    std::printf("(checksum %zu)\n", checksum);
    return 0;
}
