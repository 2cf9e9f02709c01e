#pragma once
// Global hotkeys through RegisterHotKey for the host thread (no window), so
// that WM_HOTKEY arrives as a thread message in the host loop. MOD_NOREPEAT
// keeps the keyboard's auto-repeat of a held key from arriving as presses.
//
// Host thread only: Windows binds each hotkey to the thread that registered
// it, and only that thread may unregister it.

#include <cstdint>

#include "platform/hotkeys.h"

namespace orlato {

class GlobalHotkeysWin32 final : public GlobalHotkeys {
public:
    bool register_hotkey(int id, const Hotkey& hotkey) override;
    void unregister_hotkey(int id) override;
    bool is_key_down(std::uint16_t key) override;
};

}  // namespace orlato
