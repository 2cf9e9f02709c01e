/*
 * Checks how text becomes the key events that type it, and how failures to send them are worded.
 * key_items turns UTF-8 text into events, typing_batch puts the release of held keys and the
 * backspaces in front of them, and message_batch does the same without looking at held keys.
 * describe flattens a list of events into one string, so each expectation is a short line that
 * shows content and order together.
 */
#include "core/typing/key_items.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "fakes/fake_desktop.h"

namespace orlato {
namespace {

std::string key_name(Key key) {
    switch (key) {
        case Key::Backspace: return "bs";
        case Key::Enter: return "enter";
        case Key::Tab: return "tab";
        case Key::Shift: return "shift";
        case Key::LeftShift: return "lshift";
        case Key::RightControl: return "rctrl";
        case Key::LeftWin: return "lwin";
        // A key without a name here still prints as its number, so an unexpected one shows up in
        // the failure message.
        default: return "key" + std::to_string(static_cast<int>(key));
    }
}

// A compact form of key events: U+XXXX for characters, <enter> for a press,
// <bs*3> for a press repeated, <shift down> and <lshift up>.
std::string describe(const std::vector<KeyEvent>& events) {
    std::string out;
    for (const KeyEvent& event : events) {
        if (!out.empty()) out += ' ';
        switch (event.kind) {
            case KeyEvent::Kind::Character: {
                char buffer[12];
                // Pads to four hex digits and writes no "U+": 0x61 gives 0061 and 0x1F600 gives
                // 1F600. Even eight digits and the terminator fit into the buffer.
                std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(event.code_point));
                out += buffer;
                break;
            }
            case KeyEvent::Kind::Press:
                // A count of one is left out, so a single backspace reads <bs> and three read
                // <bs*3>.
                out += "<" + key_name(event.key) + (event.times != 1 ? "*" + std::to_string(event.times) : "") + ">";
                break;
            case KeyEvent::Kind::Down: out += "<" + key_name(event.key) + " down>"; break;
            case KeyEvent::Kind::Up: out += "<" + key_name(event.key) + " up>"; break;
        }
    }
    return out;
}

struct Case {
    // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // A std::string and not a char pointer, because one row contains a zero byte and has to give
    // its length.
    std::string text;
    const char* keys;
    LineBreaks breaks = LineBreaks::Enter;
};

// The case's name stands for it in test names, which then stay the same from
// run to run.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeyItemsTest : public testing::TestWithParam<Case> {};

TEST_P(KeyItemsTest, TextBecomesTheKeysThatTypeIt) {
    EXPECT_EQ(describe(key_items(GetParam().text, GetParam().breaks)), GetParam().keys);
}

// Some literals are split before "b" because a \x escape takes in every hex digit after it, and b
// is one. Broken UTF-8 gives one FFFD for each longest valid beginning, or for each byte that
// cannot begin a sequence. E2 82 is a good start cut short, so it gives one. After ED only 80 to
// 9F may follow, so ED A0 80 gives three. C0 can begin nothing, so C0 AF gives two.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyItemsTest,
    testing::Values(
        Case{"empty", "", ""},
        Case{"ascii", "Hi!", "0048 0069 0021"},
        Case{"tab_is_the_tab_key", "a\tb", "0061 <tab> 0062"},
        Case{"crlf_is_one_enter", "a\r\nb", "0061 <enter> 0062"},
        Case{"lone_cr_and_lf_are_each_an_enter", "\r\r\n\n", "<enter> <enter> <enter>"},
        Case{"lf_cr_is_two_enters", "\n\r", "<enter> <enter>"},
        Case{"soft_break_is_shift_enter", "a\r\nb\tc", "0061 <shift down> <enter> <shift up> 0062 <tab> 0063",
             LineBreaks::Soft},
        Case{"bmp_character_is_one_code_point", "\xC3\xA9\xE2\x82\xAC", "00E9 20AC"},
        Case{"astral_character_is_one_code_point", "\xF0\x9F\x98\x80", "1F600"},
        // Control characters could act as commands in the target program
        // (Ctrl+C, Escape, Backspace), so they are dropped.
        Case{"c0_controls_are_dropped", std::string("a\x00\x03\x08\x1B" "b", 6), "0061 0062"},
        Case{"del_and_c1_controls_are_dropped", "a\x7F\xC2\x80\xC2\x9F" "b", "0061 0062"},
        Case{"no_break_space_is_kept", "\xC2\xA0", "00A0"},
        // Broken input never reaches the target as a lone surrogate.
        Case{"invalid_byte_is_replacement", "a\xFF" "b", "0061 FFFD 0062"},
        Case{"truncated_sequence_is_replacement", "\xE2\x82", "FFFD"},
        Case{"encoded_lone_surrogate_is_replacement", "\xED\xA0\x80", "FFFD FFFD FFFD"},
        Case{"overlong_slash_is_not_a_slash", "\xC0\xAF", "FFFD FFFD"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The releases come in an order of their own, not that of the presses: Win, Ctrl, Shift pressed
// gives Shift, Ctrl, Win let go. They come first because a modifier still down would turn the
// backspaces and characters into shortcuts. With nothing to erase or type the batch stays empty,
// even while Shift is held.
TEST(TypingBatchTest, LetsGoOfHeldModifiersThenErasesThenTypes) {
    struct BatchCase {
        const char* name;
        std::vector<Key> held;
        std::size_t erase;
        const char* text;
        LineBreaks breaks;
        const char* keys;
    };
    const BatchCase cases[] = {
        {"nothing to do asks nothing", {Key::LeftShift}, 0, "", LineBreaks::Enter, ""},
        {"only erasing", {}, 3, "", LineBreaks::Enter, "<bs*3>"},
        // The side-less keys are not let go: a desktop reports the side.
        {"held modifiers in their fixed order", {Key::LeftWin, Key::RightControl, Key::LeftShift, Key::Control}, 1,
         "a", LineBreaks::Enter, "<lshift up> <rctrl up> <lwin up> <bs> 0061"},
        {"soft break after the erasing", {}, 2, "\n", LineBreaks::Soft, "<bs*2> <shift down> <enter> <shift up>"},
        // The user's Enter that ended the dictation may still be down: a
        // second press of a held key would only be its repeat.
        {"held Enter let go before an Enter", {Key::Enter}, 0, "a\n", LineBreaks::Enter, "<enter up> 0061 <enter>"},
        {"held Enter let go before a soft break", {Key::Enter, Key::LeftShift}, 0, "\n", LineBreaks::Soft,
         "<lshift up> <enter up> <shift down> <enter> <shift up>"},
        {"held Enter left alone without a line break", {Key::Enter}, 0, "a", LineBreaks::Enter, "0061"},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each row, so keys held in one row are not still down in the next.
        FakeDesktop desktop;
        for (const Key key : c.held) desktop.press(key);
        EXPECT_EQ(describe(typing_batch(desktop, c.erase, c.text, c.breaks)), c.keys);
    }
}

// message_batch takes neither a desktop nor a line break setting, so it releases nothing and every
// break is a plain Enter.
TEST(TypingBatchTest, MessagesCarryBackspacesAndPlainEnter) {
    EXPECT_EQ(describe(message_batch(2, "a\nb")), "<bs*2> 0061 <enter> 0062");
    EXPECT_EQ(describe(message_batch(0, "")), "");
}

TEST(InputFailureTextTest, EveryFactIsWordedForTheUser) {
    using Reason = InputFailure::Reason;
    // The count is worded as accepted out of sent. With no text from the system, as in the last
    // row, the message gives a likely reason instead of ending after the colon.
    const std::pair<InputFailure, const char*> cases[] = {
        {InputFailure::because(Reason::NoSyntheticInput), "the X server does not offer synthetic input (XTEST)"},
        {InputFailure::because(Reason::KeysMissing), "the keyboard map lacks Backspace, Enter, Tab or Shift"},
        {InputFailure::because(Reason::NoSpareKeyCode), "the keyboard map has no spare key code for characters that are not on it"},
        {InputFailure::because(Reason::TooManyEvents), "text is too long to type in one call"},
        {InputFailure::not_all_accepted(2, 4, "Access is denied."), "Windows accepted 2 of 4 key events: Access is denied."},
        {InputFailure::not_all_accepted(0, 8, ""),
         "Windows accepted 0 of 8 key events: the input was blocked (a program running as administrator may be in "
         "front)"},
    };
    for (const auto& [failure, text] : cases) EXPECT_EQ(input_failure_text(failure), text);
}

}  // namespace
}  // namespace orlato
