#pragma once
// Text as the keys that type it, and the whole batch of key events that one
// typing step hands to the desktop. Every character becomes one Character
// event with its code point, except the line break and the tab, which are
// typed as the Enter and Tab keys so that programs treat them as the user
// pressing those keys. The desktop only turns the list into the system's
// input; every decision about the order and the keys is taken here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace orlato {

// How line breaks are typed: as Enter, or as Shift+Enter (a soft break, so a
// chat window does not send the message at the first line break).
enum class LineBreaks { Enter, Soft };

// The modifier keys let go before synthetic typing, in this order: left and
// right Shift, Ctrl, Alt, then the left and right Windows keys.
inline constexpr Key k_released_modifiers[] = {Key::LeftShift, Key::RightShift, Key::LeftControl, Key::RightControl,
                                               Key::LeftAlt,   Key::RightAlt,   Key::LeftWin,     Key::RightWin};

// A tab gives Tab; a carriage return gives Enter and swallows a line feed right
// after it; a line feed gives Enter (Shift+Enter with soft breaks); every other
// character gives its code point. Invalid UTF-8 and other control characters
// are typed safely (see key_items.cpp for the rule).
std::vector<KeyEvent> key_items(std::string_view utf8, LineBreaks breaks = LineBreaks::Enter);

// One synthetic typing step in full: a key-up for every modifier in
// k_released_modifiers the desktop reports down (a modifier the user still
// holds, often the hotkey's, would turn the letters into shortcuts), a key-up
// for Enter when the text presses Enter and the user still holds it, then
// `erase` Backspaces, then the keys of the text. Empty when there is nothing
// to erase or type.
std::vector<KeyEvent> typing_batch(Desktop& desktop, std::size_t erase, std::string_view text, LineBreaks breaks);

// The same step for typing by window messages, which carry no key state:
// the Backspaces and the keys of the text with plain Enter.
std::vector<KeyEvent> message_batch(std::size_t erase, std::string_view text);

// The text the user reads (after "text injection failed: ") for input the
// system did not take.
std::string input_failure_text(const InputFailure& failure);

}  // namespace orlato
