#pragma once
// Synthetic keyboard input on X11 through the XTEST extension, and the state
// of keys and mouse buttons.
//
// Text is typed key by key with the keyboard map of the moment. Characters
// that are not on the map are put on spare key codes (codes without any
// symbol) for the time of the typing and taken off again afterwards. A key
// code is never given a new symbol within k_remap_gap of its last use: the
// program that receives the keys translates each code with the map it holds
// when it gets round to the event, and a map changed again too soon turns
// the characters still on their way into the new ones (measured under Xvfb
// with GTK 3: remapping at once typed wrong characters, 30 ms apart was
// exact for short texts). A program that is behind with its events makes any
// fixed gap too short: with 1,000 mixed characters in one call GTK was still
// reading the keys of one batch when the next remap came, and typed the
// codes' newer characters. So before a code is remapped, the window with the
// focus is pinged (_NET_WM_PING, which GTK, Qt and the browsers answer as
// they read their events, after the keys sent before it): its answer means
// it has translated those keys. A program that does not take pings gets a
// rest that grows with the number of keys it was sent.
//
// Each spare code carries two characters, one on the level without Shift and
// one on the level with it, so twice as many characters fit on the map before
// a code must be reused (and a ping waited for): under Xvfb, with 19 spare
// codes, the 34 distinct characters of a mixed European, Cyrillic, Greek, CJK
// and emoji text then need no reuse at all. Caps Lock is let go for the time
// of a batch (see Keyboard::type), so neither level's character can change
// case on the way.
//
// Used by one thread at a time, with the Display connection it is given.

#include "platform/linux/x11/x11_headers.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "platform/key_events.h"

namespace orlato::x11 {

// What the typing of this process has asked of the X server so far: requests
// that waited for an answer (pings included), pings of the focus window, and
// changes of the keyboard map. For the benchmark, which reads them around a
// batch.
struct TypingCounts {
    std::uint64_t round_trips = 0;
    std::uint64_t pings = 0;
    std::uint64_t remaps = 0;
};
TypingCounts typing_counts();

class Keyboard {
public:
    static constexpr std::chrono::milliseconds k_remap_gap{30};
    static constexpr std::chrono::microseconds k_rest_per_event{500};

    explicit Keyboard(Display* display);

    // Whether the X server can take synthetic input at all.
    bool available() const { return m_available; }

    // The events as one batch of XTEST input, in order.
    InputResult type(const std::vector<KeyEvent>& events);
    // Whether the key or mouse button is down.
    bool key_down(Key key);
    // Control down, the key down and up, Control up.
    void press_ctrl_chord(Key key);

private:
    struct Stroke {
        KeyCode code = 0;
        bool shift = false;
        bool alphabetic = false;  // Caps Lock swaps its two levels
    };
    struct Spare {
        KeyCode code = 0;
        int level = 0;  // 1: typed with Shift
        KeySym symbol = NoSymbol;
        std::chrono::steady_clock::time_point last_sent{};
        std::size_t batch_events = 0;  // key events sent with its last use
        bool in_batch = false;

        std::chrono::steady_clock::time_point rested() const {
            return last_sent + k_remap_gap + k_rest_per_event * static_cast<long>(batch_events);
        }
    };
    struct CodeEvent {
        KeyCode code;
        bool press;
    };

    void load_map();
    const Stroke* find(KeySym symbol) const;
    std::vector<KeyCode> codes_of(KeySym symbol) const;
    Spare* spare_for(KeySym symbol, std::vector<CodeEvent>& batch);
    void send(std::vector<CodeEvent>& batch);
    // The two levels of a spare code as they go on the map.
    std::array<KeySym, 2> row_of(KeyCode code) const;
    // Puts the codes of the spares on the map as their two levels say.
    void remap(const std::vector<Spare*>& spares);
    void restore_spares();
    // Waits until the program with the focus has read the keys sent so far,
    // then until the spare codes in use have rested k_remap_gap.
    void let_client_catch_up();
    bool ping_focus_window();

    Display* m_display;
    bool m_available = false;
    int m_min_code = 8, m_max_code = 255, m_per_code = 0;
    std::vector<KeySym> m_map;  // m_per_code symbols for each code from m_min_code
    std::unordered_map<KeySym, Stroke> m_strokes;
    std::chrono::steady_clock::time_point m_loaded{};
    std::vector<Spare> m_spares;
    std::vector<Spare*> m_unsent_remaps;
    bool m_remapped = false;
    Atom m_wm_protocols = None, m_net_wm_ping = None;
    long m_ping_token = 0;
};

}  // namespace orlato::x11
