#pragma once
// Global hotkeys on X11: passive key grabs on the root window of the host's
// own connection. The host loop hands every event of that connection to
// take_event, which tells which hotkey a key press was.
//
// A grab names a key code and an exact set of modifiers, so each combination
// is grabbed once more for every set of the lock modifiers (Caps Lock, Num
// Lock and Scroll Lock where the map has them), which would otherwise make
// the combination a different one while a lock is on.
//
// A passive grab turns into a grab of the whole keyboard when its key is
// pressed, and that lasts until the key is let go. While the user holds the
// dictation key, the words typed meanwhile would come to us instead of the
// window in front, so the keyboard is handed back as soon as the press has
// been read. The release then goes to that window; the releases are watched
// as XInput2 raw events instead, which every client that asks receives
// whoever has the focus or a grab. Held keys also repeat on X (measured under
// Xvfb: after 660 ms, then every 40 ms), and every repeat would activate the
// grab again, so the keys of the hotkeys are set not to repeat while they are
// registered (the server decides at the press, so this cannot wait until
// one is held) and set back as they were when they are let go.
//
// The release of a hotkey's key is reported once for each press that was
// reported, from the raw release or, without XInput2, from the grab.
//
// Without XInput2 the keyboard stays grabbed until the release, which then
// comes to us. With detectable auto-repeat the repeats arrive as presses
// without releases between them, so a press of a key that is already down
// is a repeat; a key that seems down is only taken as repeating while its
// presses keep coming within the server's repeat delay, because a release
// can still go elsewhere when two hotkeys overlap.
//
// Host thread only.

#include "platform/linux/x11/x11_headers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hotkeys.h"

namespace orlato::x11 {

class Hotkeys final : public GlobalHotkeys {
public:
    // Turns on detectable auto-repeat for the connection and asks for the
    // raw key releases.
    explicit Hotkeys(Display* display);
    // Lets go of every grab and lets the keys repeat as before.
    ~Hotkeys() override;
    Hotkeys(const Hotkeys&) = delete;
    Hotkeys& operator=(const Hotkeys&) = delete;

    bool register_hotkey(int id, const Hotkey& hotkey) override;
    void unregister_hotkey(int id) override;
    bool is_key_down(std::uint16_t key) override;

    // The hotkey that the event pressed, or whose key it released; nothing
    // for repeats, other keys and every other event.
    std::optional<HotkeyEvent> take_event(XEvent& event);

private:
    struct Grab {
        int id = 0;
        KeyCode code = 0;
        unsigned int modifiers = 0;
    };
    struct KeyState {
        bool down = false;
        Time last_press = 0;
        // The hotkey whose press this key made and whose release is still
        // to be reported; kept when the hotkey is unregistered meanwhile.
        std::optional<int> pressed_id;
    };

    std::optional<HotkeyEvent> released(KeyCode code);

    void grab(KeyCode code, unsigned int modifiers, bool on);
    void set_repeat(KeyCode code, bool on);
    void let_go_of(KeyCode code, unsigned int modifiers);
    void watch_raw_releases();
    void read_lock_masks();
    void read_repeat_window();

    Display* m_display;
    Window m_root;
    std::vector<Grab> m_grabs;
    // Every combination of the lock modifiers, the empty one first.
    std::vector<unsigned int> m_lock_sets;
    std::array<KeyState, 256> m_keys{};
    // The XInput2 extension's major opcode; 0 when the server has no
    // XInput2, and the keyboard then stays grabbed while a hotkey is held.
    int m_xi_opcode = 0;
    // The keys whose repeat was switched off for a grab, with whether they
    // repeated before.
    std::vector<std::pair<KeyCode, bool>> m_quiet_keys;
    // How long after a press of a held key its next repeat comes at the
    // latest, in the server's milliseconds.
    Time m_repeat_window = 0;
};

}  // namespace orlato::x11
