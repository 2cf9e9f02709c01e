#pragma once
// Keys and key events as the typing code hands them to the desktop: the whole
// batch is decided by the caller (which held modifiers to let go, how many
// Backspaces, Enter or Shift+Enter, the characters of the text), and a desktop
// only turns the list into the system's input, in order. Plain values, no
// system types: each desktop maps a Key to its own key codes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace orlato {

// The keys and mouse buttons the typing code presses or asks about. The
// side-less Shift, Control and Alt stand for either key of the pair.
enum class Key : std::uint8_t {
    LeftButton,
    RightButton,
    MiddleButton,
    Backspace,
    Tab,
    Enter,
    Delete,
    Shift,
    Control,
    Alt,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    LeftWin,
    RightWin,
    PageUp,
    PageDown,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    C,
    V,
};

struct KeyEvent {
    enum class Kind : std::uint8_t {
        Press,      // the key down and up again, `times` times over
        Down,       // the key goes down and stays down
        Up,         // the key comes up
        Character,  // one Unicode code point typed as text, whatever the layout
    };
    Kind kind = Kind::Press;
    Key key = Key::Backspace;    // all kinds but Character
    char32_t code_point = 0;     // Character only; never a control character
    std::size_t times = 1;       // Press only

    static constexpr KeyEvent press(Key key, std::size_t times = 1) { return {Kind::Press, key, 0, times}; }
    static constexpr KeyEvent down(Key key) { return {Kind::Down, key, 0, 1}; }
    static constexpr KeyEvent up(Key key) { return {Kind::Up, key, 0, 1}; }
    static constexpr KeyEvent character(char32_t c) { return {Kind::Character, Key::Backspace, c, 1}; }

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Why a batch of synthetic input did not go out, as plain facts; the typing
// code words them for the user.
struct InputFailure {
    enum class Reason : std::uint8_t {
        NoSyntheticInput,  // the display server takes no synthetic input at all
        KeysMissing,       // the keyboard map lacks Backspace, Enter, Tab or Shift
        NoSpareKeyCode,    // a character is not on the map and no code is free for it
        TooManyEvents,     // the batch does not fit in one call of the system
        NotAllAccepted,    // the system took `accepted` of `sent` events
    };
    Reason reason = Reason::NotAllAccepted;
    std::uint64_t accepted = 0;
    std::uint64_t sent = 0;
    // The system's own reason, empty when it gave none.
    std::string system_reason;

    static InputFailure because(Reason reason) {
        InputFailure failure;
        failure.reason = reason;
        return failure;
    }
    static InputFailure not_all_accepted(std::uint64_t accepted, std::uint64_t sent, std::string system_reason) {
        return {Reason::NotAllAccepted, accepted, sent, std::move(system_reason)};
    }

    friend bool operator==(const InputFailure&, const InputFailure&) = default;
};

using InputResult = std::expected<void, InputFailure>;

}  // namespace orlato
