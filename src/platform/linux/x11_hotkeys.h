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
// Held keys repeat on X (measured under Xvfb: after 660 ms, then every 40 ms).
// With detectable auto-repeat the repeats arrive as presses without releases
// between them, so a press of a key that is already down is a repeat. Once
// the grab of one key ends, the releases of other keys pressed meanwhile go
// to the window with the focus instead of to us; a key that seems down is
// therefore only taken as repeating while its presses keep coming within the
// server's repeat delay.
//
// Host thread only.

#include "platform/linux/x11_headers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hotkeys.h"

namespace orlato::x11 {

class Hotkeys final : public GlobalHotkeys {
public:
    // Turns on detectable auto-repeat for the connection.
    explicit Hotkeys(Display* display);
    // Lets go of every grab.
    ~Hotkeys() override;
    Hotkeys(const Hotkeys&) = delete;
    Hotkeys& operator=(const Hotkeys&) = delete;

    bool register_hotkey(int id, const Hotkey& hotkey) override;
    void unregister_hotkey(int id) override;
    bool is_key_down(std::uint16_t key) override;

    // The id of the hotkey that the event pressed; nothing for releases,
    // repeats and every other event.
    std::optional<int> take_event(XEvent& event);

private:
    struct Grab {
        int id = 0;
        KeyCode code = 0;
        unsigned int modifiers = 0;
    };
    struct KeyState {
        bool down = false;
        Time last_press = 0;
    };

    void grab(KeyCode code, unsigned int modifiers, bool on);
    void read_lock_masks();
    void read_repeat_window();

    Display* m_display;
    Window m_root;
    std::vector<Grab> m_grabs;
    // Every combination of the lock modifiers, the empty one first.
    std::vector<unsigned int> m_lock_sets;
    std::array<KeyState, 256> m_keys{};
    // How long after a press of a held key its next repeat comes at the
    // latest, in the server's milliseconds.
    Time m_repeat_window = 0;
};

}  // namespace orlato::x11
