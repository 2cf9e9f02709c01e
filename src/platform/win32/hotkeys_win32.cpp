#include "platform/win32/hotkeys_win32.h"

#include <windows.h>

namespace orlato {

namespace {

// How often a held key is looked at: the release is seen as soon as the
// host's listening tick used to see it, and the tap threshold (350 ms) is
// ten looks long.
constexpr UINT k_watch_period_ms = 33;

}  // namespace

GlobalHotkeysWin32::~GlobalHotkeysWin32() {
    set_watching(false);
}

bool GlobalHotkeysWin32::register_hotkey(int id, const Hotkey& hotkey) {
    // A registered id is replaced; RegisterHotKey itself refuses an id that
    // the thread holds already.
    unregister_hotkey(id);
    UINT modifiers = MOD_NOREPEAT;
    if (hotkey.ctrl) modifiers |= MOD_CONTROL;
    if (hotkey.alt) modifiers |= MOD_ALT;
    if (hotkey.shift) modifiers |= MOD_SHIFT;
    if (hotkey.win) modifiers |= MOD_WIN;
    if (RegisterHotKey(nullptr, id, modifiers, hotkey.key) == FALSE) return false;
    m_keys[id] = hotkey.key;
    return true;
}

void GlobalHotkeysWin32::unregister_hotkey(int id) {
    // The id's key is kept: a press that waited in the queue meanwhile, or
    // one whose key is held now, still has its release reported.
    UnregisterHotKey(nullptr, id);
}

bool GlobalHotkeysWin32::is_key_down(std::uint16_t key) {
    // The high bit says the key is down now; the low bit (pressed since the
    // last call) is ignored, since other programs' calls reset it too.
    return (static_cast<unsigned short>(GetAsyncKeyState(key)) & 0x8000u) != 0;
}

HotkeyEvent GlobalHotkeysWin32::take_press(int id) {
    // An id never registered on this thread has no key to watch.
    if (const auto key = m_keys.find(id); key != m_keys.end()) {
        m_held[id] = key->second;
        set_watching(true);
    }
    return {id, HotkeyEdge::Pressed};
}

std::vector<HotkeyEvent> GlobalHotkeysWin32::take_releases() {
    std::vector<HotkeyEvent> events;
    for (auto held = m_held.begin(); held != m_held.end();) {
        if (is_key_down(held->second)) {
            ++held;
            continue;
        }
        events.push_back({held->first, HotkeyEdge::Released});
        held = m_held.erase(held);
    }
    if (m_held.empty()) set_watching(false);
    return events;
}

void GlobalHotkeysWin32::set_watching(bool on) {
    if (on && m_timer == 0) {
        m_timer = SetTimer(nullptr, 0, k_watch_period_ms, nullptr);
    } else if (!on && m_timer != 0) {
        KillTimer(nullptr, m_timer);
        m_timer = 0;
    }
}

}  // namespace orlato
