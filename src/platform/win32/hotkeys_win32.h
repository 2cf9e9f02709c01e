#pragma once
// Global hotkeys through RegisterHotKey for the host thread (no window), so
// that WM_HOTKEY arrives as a thread message in the host loop. MOD_NOREPEAT
// keeps the keyboard's auto-repeat of a held key from arriving as presses.
//
// Windows reports the press only. The release is seen by watching the key
// with GetAsyncKeyState on a thread timer that runs only while the key of a
// press is down, so an idle host and a listening one with no key held never
// wake up for it. A low-level keyboard hook would see the release at once,
// but it runs for every key the user types anywhere, and a slow answer
// makes Windows drop the hook.
//
// Host thread only: Windows binds each hotkey to the thread that registered
// it, and only that thread may unregister it; the timer is the thread's too.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/hotkeys.h"

namespace orlato {

class GlobalHotkeysWin32 final : public GlobalHotkeys {
public:
    GlobalHotkeysWin32() = default;
    ~GlobalHotkeysWin32() override;
    GlobalHotkeysWin32(const GlobalHotkeysWin32&) = delete;
    GlobalHotkeysWin32& operator=(const GlobalHotkeysWin32&) = delete;

    bool register_hotkey(int id, const Hotkey& hotkey) override;
    void unregister_hotkey(int id) override;
    bool is_key_down(std::uint16_t key) override;

    // The loop's WM_HOTKEY; starts watching its key. A press of an id whose key
    // is still watched stays one press with one release to come: Wine
    // delivers the auto-repeat as presses, and a key let go and pressed
    // again between two looks cannot be told from a repeat.
    HotkeyEvent take_press(int id);
    // Whether a thread WM_TIMER is the watch's.
    bool is_watch_timer(std::uintptr_t timer) const { return timer != 0 && timer == m_timer; }
    // The watch's WM_TIMER: the releases of the keys that came up. The
    // timer stops once no key is watched.
    std::vector<HotkeyEvent> take_releases();

private:
    void set_watching(bool on);

    // The key of each id registered, kept after it is unregistered.
    std::map<int, std::uint16_t> m_keys;
    // The presses whose release is still to be reported, with their key;
    // kept when the id is unregistered meanwhile.
    std::map<int, std::uint16_t> m_held;
    std::uintptr_t m_timer = 0;
};

}  // namespace orlato
