#pragma once
// What the fuzz targets share: the input as text, and the check of a rule
// that must hold for every input. A broken rule aborts, which libFuzzer
// reports as a crash and saves the input for.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orlato::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Aborts with the rule that failed and, when given, the two texts that
// should have been equal.
inline void require(bool holds, const char* rule, std::string_view expected = {}, std::string_view got = {}) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    if (!expected.empty() || !got.empty()) {
        std::fprintf(stderr, "--- expected (%zu bytes)\n%.*s\n--- got (%zu bytes)\n%.*s\n", expected.size(),
                     static_cast<int>(expected.size()), expected.data(), got.size(), static_cast<int>(got.size()),
                     got.data());
    }
    std::abort();
}

}  // namespace orlato::fuzz
