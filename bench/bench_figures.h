#pragma once
// The figures the benchmarks print: durations in milliseconds and
// percentiles of the runs. Pure; any thread.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace orlato::bench {

inline double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The value at that share (0 to 1) of the sorted runs, the nearest rank.
inline double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace orlato::bench
