#include "core/words/case_style.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/unicode.h"

namespace orlato {
namespace {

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

std::u32string apply_case_style(CaseStyle style, std::u32string_view scope) {
    switch (style) {
    case CaseStyle::Caps: {
        std::u32string out(scope);
        for (char32_t& c : out) c = to_upper(c);
        return out;
    }
    case CaseStyle::Snake:
        return join(lowered_words(scope), U"_");
    case CaseStyle::Kebab:
        return join(lowered_words(scope), U"-");
    case CaseStyle::Camel: {
        std::vector<std::u32string> words = lowered_words(scope);
        for (std::size_t i = 1; i < words.size(); ++i) words[i].front() = to_upper(words[i].front());
        return join(words, U"");
    }
    }
    return std::u32string(scope);
}

}  // namespace orlato
