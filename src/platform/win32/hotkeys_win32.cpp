#include "platform/win32/hotkeys_win32.h"

#include <windows.h>

namespace orlato {

bool GlobalHotkeysWin32::register_hotkey(int id, const Hotkey& hotkey) {
    // A registered id is replaced; RegisterHotKey itself refuses an id that
    // the thread holds already.
    UnregisterHotKey(nullptr, id);
    UINT modifiers = MOD_NOREPEAT;
    if (hotkey.ctrl) modifiers |= MOD_CONTROL;
    if (hotkey.alt) modifiers |= MOD_ALT;
    if (hotkey.shift) modifiers |= MOD_SHIFT;
    if (hotkey.win) modifiers |= MOD_WIN;
    return RegisterHotKey(nullptr, id, modifiers, hotkey.key) != FALSE;
}

void GlobalHotkeysWin32::unregister_hotkey(int id) {
    UnregisterHotKey(nullptr, id);
}

bool GlobalHotkeysWin32::is_key_down(std::uint16_t key) {
    // The high bit says the key is down now; the low bit (pressed since the
    // last call) is ignored, since other programs' calls reset it too.
    return (static_cast<unsigned short>(GetAsyncKeyState(key)) & 0x8000u) != 0;
}

}  // namespace orlato
