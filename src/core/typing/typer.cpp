#include "core/typing/typer.h"

#include <array>

#include "base/log.h"
#include "base/unicode.h"
#include "core/typing/key_items.h"
#include "core/typing/selection.h"

namespace orlato {

namespace {

// Keys that move the caret or the selection: while one is down the user is
// placing the caret somewhere else, so corrections would land elsewhere.
constexpr std::array<Key, 12> k_caret_keys = {
    Key::LeftButton, Key::RightButton, Key::MiddleButton, Key::Left,   Key::Right,    Key::Up,
    Key::Down,       Key::Home,        Key::End,          Key::PageUp, Key::PageDown, Key::Delete,
};

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Typer::Typer(Desktop& desktop, std::optional<TypingTarget> target, TyperHooks hooks)
    : m_desktop(desktop), m_target(std::move(target)), m_hooks(std::move(hooks)) {
    m_front_at_start = m_desktop.foreground_window();
}

bool Typer::cancelled() const { return m_hooks.cancelled && m_hooks.cancelled->load(); }

void Typer::accepted(std::string_view text) {
    m_characters_typed += count_characters(text);
    if (m_hooks.transcript && !text.empty()) m_hooks.transcript(text);
}

Status Typer::type_now(Route route, std::size_t erase, std::string_view text, LineBreaks breaks) {
    const bool pause = has_line_break(text) && m_hooks.pause_enter;
    if (pause) m_hooks.pause_enter(true);
    Status typed;
    if (route == Route::Synthetic) {
        typed = send_text(m_desktop, erase, text, breaks);
    } else {
        // Text goes this way only when the desktop offers window messages.
        WindowMessages* messages = m_desktop.window_messages();
        const std::vector<KeyEvent> batch = message_batch(erase, text);
        if (!batch.empty() && (messages == nullptr || !messages->type_by_messages(m_target->focus, batch))) {
            log("typing by window messages: the window did not take the keys");
            typed = fail(std::string(k_target_refused), ErrorKind::Injection);
        }
    }
    if (pause) m_hooks.pause_enter(false);
    return typed;
}

Status Typer::type_queue() {
    while (!m_queue.empty()) {
        const QueuedText next = m_queue.front();
        m_queue.erase(m_queue.begin());
        Status typed = type_now(Route::Synthetic, next.erase, next.text, next.breaks);
        if (!typed) return typed;
    }
    return {};
}

Status Typer::type_text(std::size_t erase, std::string_view text, LineBreaks breaks) {
    if (cancelled()) return {};
    if (!m_target || target_in_front(m_desktop, *m_target)) {
        if (Status queued = type_queue(); !queued) return queued;
        Status typed = type_now(Route::Synthetic, erase, text, breaks);
        if (typed) accepted(text);
        return typed;
    }
    if (!m_desktop.window_exists(m_target->focus) || !m_desktop.window_exists(m_target->root)) {
        m_queue.clear();
        return fail(std::string(k_target_closed), ErrorKind::Injection);
    }
    // Text waits for the target to come to the front when messages cannot
    // carry it: the window classes that ignore them, a soft break (Shift+Enter
    // cannot be sent as messages, since they carry no modifier state), text
    // that must follow what already waits, and X11, where a window that is not
    // in front cannot be typed into reliably (synthetic events sent to it are
    // marked as such and ignored by most programs).
    const bool must_wait = !m_queue.empty() || m_target->needs_front ||
                           (breaks == LineBreaks::Soft && has_line_break(text)) ||
                           m_desktop.window_messages() == nullptr;
    if (must_wait) {
        m_queue.push_back({erase, std::string(text), breaks});
        accepted(text);
        return {};
    }
    Status typed = type_now(Route::Messages, erase, text, breaks);
    if (typed) accepted(text);
    return typed;
}

Result<Replacement> Typer::replace_selection(std::string_view text) {
    if (cancelled()) return Replacement::NotReplaced;
    if (m_target && m_target->edit_control && m_queue.empty()) {
        // The control's own replace-selection message can be undone by the
        // user in one step, and it needs neither the clipboard nor the focus.
        // Without window messages no edit control takes it.
        WindowMessages* messages = m_desktop.window_messages();
        if (messages == nullptr || !messages->replace_in_edit_control(m_target->focus, text)) {
            return Replacement::NotReplaced;
        }
        accepted(text);
        return Replacement::Replaced;
    }
    // A paste goes to whatever window has the focus, so it is only used when
    // no particular window was aimed at.
    if (m_target || !m_queue.empty()) return Replacement::NotReplaced;
    if (Status queued = type_queue(); !queued) return std::unexpected(queued.error());
    if (text.empty()) return Replacement::NotReplaced;
    if (!paste_text(m_desktop, text)) return Replacement::NotReplaced;
    accepted(text);
    return Replacement::Replaced;
}

bool Typer::interfered() {
    if (m_target) {
        if (!target_in_front(m_desktop, *m_target)) return true;
        // A focus that cannot be told now says nothing about a change.
        const WindowHandle focus = m_desktop.thread_focus(m_target->thread);
        if (focus != k_no_window && focus != m_target->focus) return true;
    } else if (m_desktop.foreground_window() != m_front_at_start) {
        return true;
    }
    for (const Key key : k_caret_keys) {
        if (m_desktop.key_down(key)) return true;
    }
    return false;
}

void Typer::finish_typer() {
    if (m_queue.empty()) return;
    std::vector<QueuedText> texts = std::move(m_queue);
    m_queue.clear();
    if (cancelled() || !m_target) return;
    if (!m_hooks.waiter || !m_hooks.waiter->start(*m_target, std::move(texts))) {
        log("the text that waits for its window could not be kept");
    }
}

}  // namespace orlato
