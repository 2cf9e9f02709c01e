#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/x11_headers.h"

#include <algorithm>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_virtual_keys.h"

namespace orlato::x11 {

namespace {

// The modifiers a hotkey may hold; everything else in an event's state (the
// locks, the mouse buttons) does not change which hotkey it is.
constexpr unsigned int k_hotkey_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned int modifiers_of(const Hotkey& hotkey) {
    unsigned int modifiers = 0;
    if (hotkey.shift) modifiers |= ShiftMask;
    if (hotkey.ctrl) modifiers |= ControlMask;
    if (hotkey.alt) modifiers |= Mod1Mask;
    if (hotkey.win) modifiers |= Mod4Mask;
    return modifiers;
}

// The modifier bit that the key code of the symbol sets, 0 when none does.
unsigned int modifier_of(Display* display, const XModifierKeymap* map, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) return 1u << modifier;
        }
    }
    return 0;
}

}  // namespace

Hotkeys::Hotkeys(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    read_lock_masks();
    read_repeat_window();
}

Hotkeys::~Hotkeys() {
    for (const Grab& grab : m_grabs) this->grab(grab.code, grab.modifiers, false);
    XFlush(m_display);
}

void Hotkeys::read_lock_masks() {
    unsigned int locks[3] = {LockMask, 0, 0};
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        locks[1] = modifier_of(m_display, map, XK_Num_Lock);
        locks[2] = modifier_of(m_display, map, XK_Scroll_Lock);
        XFreeModifiermap(map);
    }
    // A lock that shares its bit with another, or that sets one of the
    // hotkey modifiers, adds no combination of its own.
    std::vector<unsigned int> bits;
    for (const unsigned int lock : locks) {
        if (lock != 0 && (lock & k_hotkey_modifiers) == 0 && std::find(bits.begin(), bits.end(), lock) == bits.end())
            bits.push_back(lock);
    }
    m_lock_sets.clear();
    for (unsigned int subset = 0; subset < (1u << bits.size()); ++subset) {
        unsigned int mask = 0;
        for (std::size_t i = 0; i < bits.size(); ++i)
            if ((subset >> i) & 1) mask |= bits[i];
        m_lock_sets.push_back(mask);
    }
}

void Hotkeys::read_repeat_window() {
    unsigned int delay = 660, interval = 40;
    XkbGetAutoRepeatRate(m_display, XkbUseCoreKbd, &delay, &interval);
    m_repeat_window = delay + 2 * interval;
}

void Hotkeys::grab(KeyCode code, unsigned int modifiers, bool on) {
    for (const unsigned int locks : m_lock_sets) {
        if (on)
            XGrabKey(m_display, code, modifiers | locks, m_root, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(m_display, code, modifiers | locks, m_root);
    }
}

bool Hotkeys::register_hotkey(int id, const Hotkey& hotkey) {
    unregister_hotkey(id);
    const std::vector<KeySym> symbols = keysyms_of_virtual_key(hotkey.key);
    if (symbols.empty()) return false;
    const KeyCode code = XKeysymToKeycode(m_display, symbols.front());
    if (code == 0) return false;
    const unsigned int modifiers = modifiers_of(hotkey);
    // Grabbing a combination twice on one connection replaces the grab, and
    // letting go of one id would then free the other's: a second id for the
    // same combination is refused, as another program's would be.
    for (const Grab& grab : m_grabs)
        if (grab.code == code && grab.modifiers == modifiers) return false;
    // Another client's grab of the combination fails with BadAccess, which
    // arrives asynchronously; the trap waits for the server's answers.
    ErrorTrap trap(m_display);
    grab(code, modifiers, true);
    if (trap.failed()) {
        // Ungrabbing what another client holds is ignored by the server, so
        // all variants can be let go.
        grab(code, modifiers, false);
        XFlush(m_display);
        return false;
    }
    m_grabs.push_back({id, code, modifiers});
    return true;
}

void Hotkeys::unregister_hotkey(int id) {
    const auto found = std::find_if(m_grabs.begin(), m_grabs.end(), [id](const Grab& grab) { return grab.id == id; });
    if (found == m_grabs.end()) return;
    grab(found->code, found->modifiers, false);
    XFlush(m_display);
    m_grabs.erase(found);
}

bool Hotkeys::is_key_down(std::uint16_t key) {
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    bool down = false;
    for (const KeySym symbol : keysyms_of_virtual_key(key)) {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (code == 0) continue;
        if ((keys[code / 8] >> (code % 8)) & 1)
            down = true;
        else
            m_keys[code].down = false;  // its release went to another window
    }
    return down;
}

std::optional<int> Hotkeys::take_event(XEvent& event) {
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return std::nullopt;
    }
    if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
    const XKeyEvent& key = event.xkey;
    KeyState& state = m_keys[key.keycode & 0xFF];
    if (event.type == KeyRelease) {
        state.down = false;
        return std::nullopt;
    }
    const bool repeat = state.down && key.time - state.last_press <= m_repeat_window;
    state.down = true;
    state.last_press = key.time;
    if (repeat) return std::nullopt;
    const unsigned int modifiers = key.state & k_hotkey_modifiers;
    for (const Grab& grab : m_grabs)
        if (grab.code == key.keycode && grab.modifiers == modifiers) return grab.id;
    return std::nullopt;
}

}  // namespace orlato::x11
