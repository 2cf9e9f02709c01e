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

}  // namespace orlato
