#pragma once
// Small text helpers over UTF-8 std::string. ASCII-only operations say so in
// their names; Unicode-aware ones live in base/unicode.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlato {

bool is_ascii_space(char c);
bool is_ascii_alpha(char c);
bool is_ascii_digit(char c);
bool is_ascii_alnum(char c);

// Trims ASCII white space (space, tab, CR, LF, VT, FF) from both ends.
std::string_view trim_ascii(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool equals_ascii_ci(std::string_view a, std::string_view b);

// Splits at every occurrence of the separator; keeps empty pieces.
std::vector<std::string_view> split(std::string_view s, char separator);

// A whole decimal number, digits only (no sign, no spaces); nothing on overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view s);

// The value of one hexadecimal digit of either case, or -1 for another character.
int hex_digit_value(char c);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// How much of a value from outside (a settings value, a path, a server's
// answer, a model name) a log line or a message quotes.
inline constexpr std::size_t k_quoted_value_bytes = 200;

// The value as it is when it has at most `max_bytes` bytes; otherwise its
// first bytes up to that many, cut before a UTF-8 sequence that would not fit
// whole, then "…" and the whole length, as in "abc… (5000000 bytes)". Bytes
// that are not UTF-8 are cut like any other byte.
std::string cut_text(std::string_view value, std::size_t max_bytes = k_quoted_value_bytes);

}  // namespace orlato
