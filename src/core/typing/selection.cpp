#include "core/typing/selection.h"

#include <array>

#include "base/unicode.h"

namespace orlato {

namespace {

constexpr std::array<Key, 5> k_watched_modifiers = {Key::Shift, Key::Control, Key::Alt, Key::LeftWin, Key::RightWin};

bool has_text(const std::optional<std::string>& text) {
    return text && !trim_unicode(*text).empty();
}

// Line breaks compared without regard to their form, since Windows keeps
// CR LF on the clipboard where the text had a line feed.
std::string plain_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

bool wait_for_modifiers_released(Desktop& desktop) {
    const auto began = desktop.now();
    for (;;) {
        bool held = false;
        for (const Key key : k_watched_modifiers) {
            if (desktop.key_down(key)) {
                held = true;
                break;
            }
        }
        if (!held) return true;
        if (desktop.now() - began > k_modifier_wait_limit) return false;
        desktop.sleep_for(k_modifier_poll);
    }
}

std::optional<std::string> read_selection(Desktop& desktop) {
    Clipboard& clipboard = desktop.clipboard();
    std::optional<ClipboardSnapshot> snapshot = clipboard.take_snapshot();
    if (!snapshot) return std::nullopt;
    if (!wait_for_modifiers_released(desktop)) return std::nullopt;

    const std::uint64_t sequence = clipboard.sequence();
    desktop.press_ctrl_chord(Key::C);
    const auto sent = desktop.now();
    for (;;) {
        if (clipboard.sequence() != sequence) {
            std::optional<std::string> text = clipboard.read_text();
            clipboard.restore_snapshot(*snapshot);
            if (has_text(text)) return text;
            return std::nullopt;
        }
        if (desktop.now() - sent >= k_copy_wait_limit) break;
        desktop.sleep_for(k_copy_poll);
    }
    // The clipboard did not change, so there is nothing to put back. Some X11
    // programs do not copy on a synthetic Ctrl+C, yet their selection is
    // always offered as PRIMARY; Windows has no PRIMARY and says nothing.
    std::optional<std::string> primary = clipboard.read_primary_selection();
    if (has_text(primary)) return primary;
    return std::nullopt;
}

bool paste_text(Desktop& desktop, std::string_view text) {
    Clipboard& clipboard = desktop.clipboard();
    std::optional<ClipboardSnapshot> snapshot = clipboard.take_snapshot();
    if (!snapshot) return false;
    if (!wait_for_modifiers_released(desktop)) return false;

    if (!clipboard.put_hidden_text(text)) {
        clipboard.restore_snapshot(*snapshot);
        return false;
    }
    const std::uint64_t sequence = clipboard.sequence();
    // Another program may have taken the clipboard between our write and the
    // paste; pasting then would put its contents into the target instead.
    const std::optional<std::string> back = clipboard.read_text();
    if (!back || plain_breaks(*back) != plain_breaks(text)) {
        clipboard.restore_snapshot(*snapshot);
        return false;
    }
    desktop.press_ctrl_chord(Key::V);
    desktop.sleep_for(k_paste_settle);
    // The target may have put something on the clipboard itself in reaction
    // to the paste; that is newer than the snapshot and stays.
    if (clipboard.sequence() == sequence) clipboard.restore_snapshot(*snapshot);
    return true;
}

}  // namespace orlato
