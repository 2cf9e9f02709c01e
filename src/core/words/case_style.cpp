#include "core/words/case_style.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/unicode.h"

namespace orlato {
namespace {

struct UpperRun {
    char32_t first;
    char32_t last;
    std::uint8_t step;
    std::int32_t delta;
};

#include "core/words/upper_case_table.inc"

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// The scope's words: apostrophes removed (so "don't" stays one word),
// lower-cased, cut at everything that is not a letter or digit.
std::vector<std::u32string> lowered_words(std::u32string_view scope) {
    std::vector<std::u32string> words;
    std::u32string current;
    for (char32_t c : scope) {
        if (is_apostrophe(c)) continue;
        const char32_t lower = to_lower(c);
        if (is_alphanumeric(lower)) {
            current.push_back(lower);
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::u32string join(const std::vector<std::u32string>& words, std::u32string_view separator) {
    std::u32string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

}  // namespace

char32_t upper_case(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 32 : c;
    // The last run that starts at or before c is the only one that can hold it.
    auto it = std::upper_bound(std::begin(k_upper_runs), std::end(k_upper_runs), c,
                               [](char32_t value, const UpperRun& run) { return value < run.first; });
    if (it == std::begin(k_upper_runs)) return c;
    const UpperRun& run = *std::prev(it);
    if (c > run.last || (c - run.first) % run.step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

std::u32string apply_case_style(CaseStyle style, std::u32string_view scope) {
    switch (style) {
    case CaseStyle::Caps: {
        std::u32string out(scope);
        for (char32_t& c : out) c = upper_case(c);
        return out;
    }
    case CaseStyle::Snake:
        return join(lowered_words(scope), U"_");
    case CaseStyle::Kebab:
        return join(lowered_words(scope), U"-");
    case CaseStyle::Camel: {
        std::vector<std::u32string> words = lowered_words(scope);
        for (std::size_t i = 1; i < words.size(); ++i) words[i].front() = upper_case(words[i].front());
        return join(words, U"");
    }
    }
    return std::u32string(scope);
}

}  // namespace orlato
