#pragma once
// Global hotkeys: key combinations that reach the host wherever the focus
// is. A key code is a Windows virtual-key code on every system (the X11
// adapter maps it to a keysym and then to a keycode), so the settings file
// means the same everywhere. The press and hold logic is in core/host; an
// implementation only registers, unregisters and reports each press and the
// release of its key as events, so the host never has to poll a held key.
//
// Host thread only: Windows binds a hotkey to the thread that registered it,
// and the X11 adapter grabs on the host's own connection. The events arrive
// as HostHandler::on_hotkey(id) and on_hotkey_release(id) on the same thread
// (platform/host_loop.h).

#include <cstdint>

namespace orlato {

struct Hotkey {
    std::uint16_t key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;
    bool operator==(const Hotkey&) const = default;
};

// What an adapter's loop hands on: a press of a registered hotkey, or the
// release of the key that pressed it.
enum class HotkeyEdge : std::uint8_t { Pressed, Released };

struct HotkeyEvent {
    int id = 0;
    HotkeyEdge edge = HotkeyEdge::Pressed;
    bool operator==(const HotkeyEvent&) const = default;
};

class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;
    // False when the system refuses the combination (another program holds
    // it). Repeats of a held key never arrive as new presses. Registering an
    // id that is registered replaces it.
    virtual bool register_hotkey(int id, const Hotkey& hotkey) = 0;
    // Nothing happens for an id that is not registered.
    virtual void unregister_hotkey(int id) = 0;
    // Whether the key (a virtual-key code) is held down right now
    // (Windows: GetAsyncKeyState; X11: XQueryKeymap). A one-off question;
    // the releases of hotkeys come as events.
    virtual bool is_key_down(std::uint16_t key) = 0;
};

}  // namespace orlato
