#include "core/typing/key_items.h"

#include <algorithm>

#include "base/unicode.h"

namespace orlato {

namespace {

// Control characters other than tab, carriage return and line feed are
// dropped. Typed into another program they are not text but commands: a
// synthetic Unicode key event carrying U+0003 or U+001B reaches a terminal or
// an editor as Ctrl+C or Escape, and U+0008 as a Backspace that would erase
// text the user wrote. Dictated text never needs them, so nothing is lost.
// The same goes for DEL (U+007F) and the C1 controls (U+0080 to U+009F),
// which some programs still read as commands.
bool is_dropped_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void append_enter(std::vector<KeyEvent>& events, LineBreaks breaks) {
    if (breaks == LineBreaks::Soft) {
        // Chat programs send the message on Enter; Shift+Enter is a line
        // break within it.
        events.push_back(KeyEvent::down(Key::Shift));
        events.push_back(KeyEvent::press(Key::Enter));
        events.push_back(KeyEvent::up(Key::Shift));
    } else {
        events.push_back(KeyEvent::press(Key::Enter));
    }
}

void append_text(std::vector<KeyEvent>& events, std::string_view utf8, LineBreaks breaks) {
    // Decoding turns every invalid sequence, encoded surrogate included, into
    // U+FFFD, so a lone surrogate can never reach the target program.
    const std::u32string text = utf8_to_utf32(utf8);
    events.reserve(events.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\t') {
            events.push_back(KeyEvent::press(Key::Tab));
        } else if (c == U'\r') {
            append_enter(events, breaks);
            if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        } else if (c == U'\n') {
            append_enter(events, breaks);
        } else if (!is_dropped_control(c)) {
            events.push_back(KeyEvent::character(c));
        }
    }
}

}  // namespace

std::vector<KeyEvent> key_items(std::string_view utf8, LineBreaks breaks) {
    std::vector<KeyEvent> events;
    append_text(events, utf8, breaks);
    return events;
}

std::vector<KeyEvent> typing_batch(Desktop& desktop, std::size_t erase, std::string_view text, LineBreaks breaks) {
    std::vector<KeyEvent> events;
    append_text(events, text, breaks);
    if (erase == 0 && events.empty()) return events;
    std::vector<KeyEvent> batch;
    batch.reserve(events.size() + std::size(k_released_modifiers) + 1);
    for (const Key key : k_released_modifiers) {
        if (desktop.key_down(key)) batch.push_back(KeyEvent::up(key));
    }
    // The Enter that finished a dictation reaches us on its press, so its
    // text and Enter can be typed before the user's key is up again. A press
    // of a key that is still down only counts as its repeat, and the server
    // drops it for a key whose repeat is off, as it is for a hotkey's (seen
    // under Xvfb on a busy machine: the text arrived, the Enter never did).
    const bool presses_enter = std::any_of(events.begin(), events.end(), [](const KeyEvent& event) {
        return event.kind != KeyEvent::Kind::Character && event.kind != KeyEvent::Kind::Up &&
               event.key == Key::Enter;
    });
    if (presses_enter && desktop.key_down(Key::Enter)) batch.push_back(KeyEvent::up(Key::Enter));
    if (erase > 0) batch.push_back(KeyEvent::press(Key::Backspace, erase));
    batch.insert(batch.end(), events.begin(), events.end());
    return batch;
}

std::vector<KeyEvent> message_batch(std::size_t erase, std::string_view text) {
    std::vector<KeyEvent> batch;
    if (erase > 0) batch.push_back(KeyEvent::press(Key::Backspace, erase));
    append_text(batch, text, LineBreaks::Enter);
    return batch;
}

std::string input_failure_text(const InputFailure& failure) {
    switch (failure.reason) {
        case InputFailure::Reason::NoSyntheticInput:
            return "the X server does not offer synthetic input (XTEST)";
        case InputFailure::Reason::KeysMissing:
            return "the keyboard map lacks Backspace, Enter, Tab or Shift";
        case InputFailure::Reason::NoSpareKeyCode:
            return "the keyboard map has no spare key code for characters that are not on it";
        case InputFailure::Reason::TooManyEvents:
            return "text is too long to type in one call";
        case InputFailure::Reason::NotAllAccepted:
            break;
    }
    // Windows says nothing when the input is blocked because a program of a
    // higher integrity level is in front, so an empty reason gets our own.
    const std::string reason = failure.system_reason.empty()
                                   ? "the input was blocked (a program running as administrator may be in front)"
                                   : failure.system_reason;
    return "Windows accepted " + std::to_string(failure.accepted) + " of " + std::to_string(failure.sent) +
           " key events: " + reason;
}

}  // namespace orlato
