#include "core/hotkey.h"

#include <array>
#include <optional>

#include "base/text.h"
#include "base/unicode.h"

namespace orlato {
namespace {

struct KeyName {
    std::string_view name;
    std::uint16_t code;
};

// Searched in this order by both printing and parsing, so a code listed here
// always prints as its name and the name always parses to the code.
constexpr std::array<KeyName, 19> k_key_names = {{
    {"Space", 32},     {"Enter", 13},    {"Tab", 9},         {"Esc", 27},        {"Backspace", 8},
    {"Insert", 45},    {"Delete", 46},   {"Home", 36},       {"End", 35},        {"PageUp", 33},
    {"PageDown", 34},  {"Left", 37},     {"Up", 38},         {"Right", 39},      {"Down", 40},
    {"Pause", 19},     {"CapsLock", 20}, {"ScrollLock", 145}, {"PrintScreen", 44},
}};

constexpr std::uint16_t k_first_function_key = 112;  // F1
constexpr std::uint16_t k_last_function_key = 135;   // F24
constexpr std::uint16_t k_first_numpad_key = 96;     // Numpad0
constexpr std::uint16_t k_last_numpad_key = 105;     // Numpad9

// Appends instead of writing "F" + std::to_string(n): g++ 12 at -O3 warns
// falsely (-Wrestrict) about the inlined concatenation of a literal and a string.
void append_key_name(std::string& text, std::uint16_t code) {
    for (const auto& row : k_key_names) {
        if (row.code == code) {
            text += row.name;
            return;
        }
    }
    if (code >= k_first_function_key && code <= k_last_function_key) {
        text += 'F';
        text += std::to_string(code - (k_first_function_key - 1));
    } else if (code >= k_first_numpad_key && code <= k_last_numpad_key) {
        text += "Numpad";
        text += std::to_string(code - k_first_numpad_key);
    } else if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        text += static_cast<char>(code);
    } else {
        text += "VK";
        text += std::to_string(code);
    }
}

// The number after a prefix such as "VK", when it lies within [low, high].
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view prefix, std::uint64_t low,
                                          std::uint64_t high) {
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto number = parse_decimal(text.substr(prefix.size()));
    if (!number || *number < low || *number > high) return std::nullopt;
    return number;
}

std::optional<std::uint16_t> parse_key(std::string_view part) {
    for (const auto& row : k_key_names)
        if (equals_ascii_ci(part, row.name)) return row.code;
    const std::string upper = ascii_upper(part);
    if (auto n = number_after(upper, "NUMPAD", 0, 9)) return static_cast<std::uint16_t>(k_first_numpad_key + *n);
    if (auto n = number_after(upper, "VK", 1, 254)) return static_cast<std::uint16_t>(*n);
    if (auto n = number_after(upper, "F", 1, 24)) return static_cast<std::uint16_t>(k_first_function_key - 1 + *n);
    if (upper.size() == 1 && is_ascii_alnum(upper[0])) return static_cast<std::uint16_t>(upper[0]);
    return std::nullopt;
}

bool apply_modifier(Hotkey& hotkey, std::string_view part) {
    const std::string word = ascii_lower(part);
    if (word == "ctrl" || word == "control") {
        hotkey.ctrl = true;
    } else if (word == "alt") {
        hotkey.alt = true;
    } else if (word == "shift") {
        hotkey.shift = true;
    } else if (word == "win" || word == "windows") {
        hotkey.win = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string format_hotkey(const Hotkey& hotkey) {
    std::string text;
    if (hotkey.ctrl) text += "Ctrl+";
    if (hotkey.alt) text += "Alt+";
    if (hotkey.shift) text += "Shift+";
    if (hotkey.win) text += "Win+";
    append_key_name(text, hotkey.key);
    return text;
}

Result<Hotkey> parse_hotkey(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '+');
    const std::string_view key_part = trim_unicode(parts.back());
    if (key_part.empty()) return fail(std::string(text));

    Hotkey hotkey;
    const auto code = parse_key(key_part);
    if (!code) return fail(std::string(text));
    hotkey.key = *code;

    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!apply_modifier(hotkey, trim_unicode(parts[i]))) return fail(std::string(text));
    return hotkey;
}

}  // namespace orlato
