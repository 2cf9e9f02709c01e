/*
 * Checks that format_hotkey and parse_hotkey undo each other, and pins down the text on both
 * sides. One pair of tests goes from key code to text and back, first over a table of named keys
 * and then over codes 1 to 254 with each set of modifiers. The others hold literal tables: the
 * exact printed form, the looser spellings that parse, and the texts that are refused. The tests
 * share no state, only the small builders at the top.
 */
#include "core/hotkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

// Leaves the four modifiers at their defaults, so comparing with a parsed result also checks that
// parsing a bare key name sets no modifier.
Hotkey key(std::uint16_t code) { return Hotkey{.key = code}; }

struct NamedKey {
    std::string text;
    std::uint16_t code;
};

// "F" + std::to_string(n) would do, but g++ 12 at -O3 warns falsely
// (-Wrestrict) about that concatenation.
std::string numbered(std::string_view prefix, int n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Every key that has a name of its own, plus the numbered families.
std::vector<NamedKey> named_keys() {
    std::vector<NamedKey> keys = {
        {"Space", 32},     {"Enter", 13},    {"Tab", 9},          {"Esc", 27},        {"Backspace", 8},
        {"Insert", 45},    {"Delete", 46},   {"Home", 36},        {"End", 35},        {"PageUp", 33},
        {"PageDown", 34},  {"Left", 37},     {"Up", 38},          {"Right", 39},      {"Down", 40},
        {"Pause", 19},     {"CapsLock", 20}, {"ScrollLock", 145}, {"PrintScreen", 44},
    };
    // F1 is 112 and F24 is 135, so the codes are 111 + n.
    for (int n = 1; n <= 24; ++n) keys.push_back({numbered("F", n), static_cast<std::uint16_t>(111 + n)});
    // Numpad0 is 96 and Numpad9 is 105. These differ from the plain digits below: "5" is 53,
    // "Numpad5" is 101.
    for (int n = 0; n <= 9; ++n) keys.push_back({numbered("Numpad", n), static_cast<std::uint16_t>(96 + n)});
    // For letters and digits the key code equals the ASCII code of the character, 65 for A and 48
    // for 0, so the character itself is cast.
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back({std::string(1, c), static_cast<std::uint16_t>(c)});
    for (char c = '0'; c <= '9'; ++c) keys.push_back({std::string(1, c), static_cast<std::uint16_t>(c)});
    return keys;
}

TEST(Hotkey, EveryNamedKeyPrintsAndParsesBack) {
    for (const auto& k : named_keys()) {
        EXPECT_EQ(format_hotkey(key(k.code)), k.text);
        const auto parsed = parse_hotkey(k.text);
        // Has to be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << k.text;
        EXPECT_EQ(*parsed, key(k.code)) << k.text;
    }
}

TEST(Hotkey, EveryCodeWithEveryModifierSetRoundTrips) {
    // 0 and 255 are left out because parsing refuses them, as the rejection table below shows.
    // Codes without a name print as VK and the number, such as VK186, and must parse back as well.
    for (int code = 1; code <= 254; ++code) {
        // Each of the 16 masks is one set of modifiers, a bit for each: mask 5 is 1 + 4, so Ctrl
        // and Shift.
        for (int mask = 0; mask < 16; ++mask) {
            const Hotkey hotkey{.key = static_cast<std::uint16_t>(code),
                                .ctrl = (mask & 1) != 0,
                                .alt = (mask & 2) != 0,
                                .shift = (mask & 4) != 0,
                                .win = (mask & 8) != 0};
            const std::string text = format_hotkey(hotkey);
            const auto parsed = parse_hotkey(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            EXPECT_EQ(*parsed, hotkey) << text;
        }
    }
}

// The order is Ctrl, Alt, Shift, Win, then the key. Code 0 still prints, as VK0, although that
// text does not parse back.
TEST(Hotkey, PrintsModifiersInFixedOrder) {
    const struct {
        Hotkey hotkey;
        std::string text;
    } cases[] = {
        {{.key = 32, .ctrl = true, .alt = true}, "Ctrl+Alt+Space"},
        {{.key = 112}, "F1"},
        {{.key = 186, .win = true}, "Win+VK186"},
        {{.key = 65, .ctrl = true, .alt = true, .shift = true, .win = true}, "Ctrl+Alt+Shift+Win+A"},
        {{.key = 136}, "VK136"},  // just past F24
        {{.key = 106}, "VK106"},  // just past Numpad9 (numpad multiply)
        {{.key = 0}, "VK0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_hotkey(c.hotkey), c.text);
}

// Case, blanks around the plus sign, the order of modifiers and the long names Control and Windows
// make no difference to the result. Parsed values are compared, not text, since these spellings
// are not what format_hotkey prints.
TEST(Hotkey, ParsesLooseSpellings) {
    const struct {
        std::string text;
        Hotkey expected;
    } cases[] = {
        {"ctrl + space", {.key = 32, .ctrl = true}},
        {"ctrl + shift + f5", {.key = 116, .ctrl = true, .shift = true}},
        {"Control+Windows+a", {.key = 65, .ctrl = true, .win = true}},
        {"SHIFT+ALT+pageup", {.key = 33, .alt = true, .shift = true}},
        {"Ctrl+Ctrl+X", {.key = 88, .ctrl = true}},  // a repeated modifier counts once
        {"Alt+Ctrl+Q", {.key = 81, .ctrl = true, .alt = true}},
        {"vk186", {.key = 186}},
        {"VK1", {.key = 1}},
        {"VK254", {.key = 254}},
        {"numpad0", {.key = 96}},
        {"\u3000Ctrl\u00A0+\tF24 ", {.key = 135, .ctrl = true}},  // Unicode white space is trimmed
        {"PrintScreen", {.key = 44}},
        {"esc", {.key = 27}},
        {"f", {.key = 70}},  // the letter F, not a function key
    };
    for (const auto& c : cases) {
        const auto parsed = parse_hotkey(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// Covers blank text, a missing or unknown part, a key that is not last, numbers outside 1 to 254,
// F and Numpad numbers outside their families, and a number too long for an integer.
TEST(Hotkey, RejectsBadTextWithTheWholeInputAsError) {
    const std::string cases[] = {
        "",         "   ",          "Ctrl+",     "Ctrl+ ",      "+A",       "Hyper+F1",  "Ctrl+Hyper+F1",
        "VK255",    "VK0",          "VK",        "VK-1",        "F25",      "F0",        "F1.5",
        "NUMPAD10", "Numpad",       "Numpad 1",  "AB",          "é",        "Ctrl+Alt",  "Space+Ctrl",
        "F1+Ctrl",  "Ctrl++",       "Ctrl+@",    "VK99999999999999999999999",
    };
    for (const auto& text : cases) {
        const auto parsed = parse_hotkey(text);
        // The brackets make a blank input visible in the failure message.
        ASSERT_FALSE(parsed.has_value()) << "[" << text << "]";
        // The error carries the input unchanged: for "Ctrl+Hyper+F1" that is the full string, not
        // just "Hyper", and blanks are kept too.
        EXPECT_EQ(parsed.error().text, text);
        EXPECT_EQ(parsed.error().kind, ErrorKind::Other);
    }
}

}  // namespace
}  // namespace orlato
