#include "base/unicode.h"

#include <algorithm>
#include <iterator>

namespace orlato {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// A run of case mappings: every step-th code point from first to last maps
// to itself plus delta. The generated tables hold these sorted and disjoint.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::uint8_t step;
    std::int32_t delta;
};
using LowerRun = CaseRun;
using UpperRun = CaseRun;

#include "base/unicode_tables.inc"
#include "base/upper_case_table.inc"

template <std::size_t N>
char32_t map_case(const CaseRun (&runs)[N], char32_t c) {
    // The last run that starts at or before c is the only one that can hold it.
    auto it = std::upper_bound(std::begin(runs), std::end(runs), c,
                               [](char32_t value, const CaseRun& run) { return value < run.first; });
    if (it == std::begin(runs)) return c;
    const CaseRun& run = *std::prev(it);
    if (c > run.last || (c - run.first) % run.step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

constexpr char32_t k_replacement = 0xFFFD;

// One step of UTF-8 decoding: the code point and how many bytes it took.
// An ill-formed sequence yields U+FFFD and covers its maximal subpart: the
// longest prefix that could still have begun a well-formed sequence, or one
// byte when even the first byte cannot. This is the practice the Unicode
// Standard recommends (chapter 3, "U+FFFD Substitution of Maximal Subparts"),
// and the one browsers and Windows' own converter follow, so a broken byte
// never swallows the valid character that follows it.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

Decoded decode_one(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed = 0;
    unsigned char low = 0x80;   // Allowed range of the second byte; the ranges
    unsigned char high = 0xBF;  // exclude overlongs, surrogates and > U+10FFFF.
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {k_replacement, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t i = 0; i < needed; ++i) {
        if (at + length >= text.size()) return {k_replacement, length, false};
        const unsigned char next = byte(at + length);
        const unsigned char next_low = i == 0 ? low : 0x80;
        const unsigned char next_high = i == 0 ? high : 0xBF;
        if (next < next_low || next > next_high) return {k_replacement, length, false};
        value = (value << 6) | (next & 0x3Fu);
        ++length;
    }
    return {value, length, true};
}

// Calls visit(code_point, byte_offset, byte_length) for each decoded code point.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_one(text, at);
        visit(d.code_point, at, d.length);
        at += d.length;
    }
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || is_surrogate(c)) c = k_replacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string utf8_to_utf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_one(text, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    });
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else {
            // A surrogate without its partner is turned into U+FFFD by append_utf8.
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf16_with_crlf(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    std::u16string out;
    out.reserve(units.size() + units.size() / 8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == u'\r') {
            out += u"\r\n";
            if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
        } else if (unit == u'\n') {
            out += u"\r\n";
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

char32_t to_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return map_case(k_lower_runs, c);
}

char32_t to_upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return map_case(k_upper_runs, c);
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) { append_utf8(out, to_lower(c)); });
    return out;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    auto it = std::upper_bound(std::begin(k_alphanumeric_ranges), std::end(k_alphanumeric_ranges), c,
                               [](char32_t value, const CodePointRange& r) { return value < r.first; });
    if (it == std::begin(k_alphanumeric_ranges)) return false;
    return c <= std::prev(it)->last;
}

bool is_white_space(char32_t c) {
    // The White_Space property of PropList.txt; it has not changed in years
    // and is too short to be worth a generated table.
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return false;
    }
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t length) {
        if (is_white_space(c)) return;
        if (begin == text.size()) begin = at;
        end = at + length;
    });
    if (begin >= end) return text.substr(text.size());
    return text.substr(begin, end - begin);
}

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for_each_code_point(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
    return count;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
        const char32_t lower = to_lower(c);
        if (is_alphanumeric(lower)) {
            append_utf8(current, lower);
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    });
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

}  // namespace orlato
