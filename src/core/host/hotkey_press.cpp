#include "core/host/hotkey_press.h"

#include "core/host/hotkey_roles.h"

namespace orlato {

PressStep PressState::press(std::uint16_t key, HostClock::time_point now) {
    switch (m_kind) {
        case PressKind::None:
            m_kind = PressKind::Pressed;
            m_at = now;
            m_pressed_key = key;
            return PressStep::Start;
        case PressKind::Pressed:
            // The start is already under way; a repeat or a second press
            // before the release changes nothing.
            return PressStep::Ignore;
        case PressKind::Latched:
            m_kind = PressKind::None;
            return PressStep::Stop;
    }
    return PressStep::Ignore;
}

ReleaseStep PressState::release(std::uint16_t key, HostClock::time_point now) {
    if (m_kind != PressKind::Pressed || key != m_pressed_key) return ReleaseStep::Nothing;
    if (now - m_at < k_hold_threshold) {
        m_kind = PressKind::Latched;
        return ReleaseStep::Latch;
    }
    m_kind = PressKind::None;
    return ReleaseStep::Stop;
}

TemporaryHotkeys::TemporaryHotkeys(GlobalHotkeys& hotkeys, LogSink log) : m_hotkeys(hotkeys), m_log(std::move(log)) {}

void TemporaryHotkeys::update(const TemporaryFacts& facts) {
    set_escape_wanted(facts.dictation_active && facts.in_front);
    if (!facts.finishing) m_enter_finished = false;
    set_enter_wanted(m_enter_finished || (facts.in_front && facts.listening_for_text));
}

void TemporaryHotkeys::set_escape_wanted(bool wanted) {
    if (wanted == m_escape_registered) return;
    if (!wanted) {
        m_hotkeys.unregister_hotkey(k_hotkey_id_escape);
        m_escape_registered = false;
        return;
    }
    // A refusal leaves the flag clear, so the next update tries again.
    m_escape_registered = m_hotkeys.register_hotkey(k_hotkey_id_escape, Hotkey{k_key_escape});
    if (!m_escape_registered) m_log("Escape is taken by another program and will not cancel dictation");
}

void TemporaryHotkeys::set_enter_wanted(bool wanted) {
    m_enter_wanted = wanted;
    if (!wanted) m_enter_paused = false;
    apply_enter();
}

void TemporaryHotkeys::set_enter_paused(bool paused) {
    m_enter_paused = paused;
    apply_enter();
}

void TemporaryHotkeys::apply_enter() {
    const bool want = m_enter_wanted && !m_enter_paused;
    if (want == m_enter_registered) return;
    if (want) {
        m_enter_registered = m_hotkeys.register_hotkey(k_hotkey_id_enter, Hotkey{k_key_enter});
    } else {
        m_hotkeys.unregister_hotkey(k_hotkey_id_enter);
        m_enter_registered = false;
    }
}

}  // namespace orlato
