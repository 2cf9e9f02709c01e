#include "platform/linux/x11/x11_hotkeys.h"
#include "platform/linux/x11/x11_headers.h"

#include <algorithm>
#include <utility>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_virtual_keys.h"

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
    watch_raw_releases();
    read_lock_masks();
    read_repeat_window();
}

Hotkeys::~Hotkeys() {
    while (!m_grabs.empty()) {
        let_go_of(m_grabs.back().code, m_grabs.back().modifiers);
        m_grabs.pop_back();
    }
    XFlush(m_display);
}

void Hotkeys::watch_raw_releases() {
    int event = 0, error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xi_opcode, &event, &error)) {
        m_xi_opcode = 0;
        return;
    }
    // Raw events reach every client regardless of grabs from version 2.1 on.
    int major = 2, minor = 1;
    if (XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        m_xi_opcode = 0;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(m_display, m_root, &mask, 1);
}

void Hotkeys::set_repeat(KeyCode code, bool on) {
    XKeyboardControl control{};
    control.key = code;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(m_display, KBKey | KBAutoRepeatMode, &control);
}

void Hotkeys::let_go_of(KeyCode code, unsigned int modifiers) {
    grab(code, modifiers, false);
    const bool still_grabbed =
        std::count_if(m_grabs.begin(), m_grabs.end(), [code](const Grab& grab) { return grab.code == code; }) > 1;
    const auto quiet = std::find_if(m_quiet_keys.begin(), m_quiet_keys.end(),
                                    [code](const auto& entry) { return entry.first == code; });
    if (still_grabbed || quiet == m_quiet_keys.end()) return;
    if (quiet->second) set_repeat(code, true);
    m_quiet_keys.erase(quiet);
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
    if (m_xi_opcode != 0 && std::none_of(m_quiet_keys.begin(), m_quiet_keys.end(),
                                         [code](const auto& entry) { return entry.first == code; })) {
        XKeyboardState keyboard{};
        XGetKeyboardControl(m_display, &keyboard);
        m_quiet_keys.emplace_back(code, ((keyboard.auto_repeats[code / 8] >> (code % 8)) & 1) != 0);
        set_repeat(code, false);
        XFlush(m_display);
    }
    return true;
}

void Hotkeys::unregister_hotkey(int id) {
    const auto found = std::find_if(m_grabs.begin(), m_grabs.end(), [id](const Grab& grab) { return grab.id == id; });
    if (found == m_grabs.end()) return;
    let_go_of(found->code, found->modifiers);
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

std::optional<HotkeyEvent> Hotkeys::released(KeyCode code) {
    KeyState& state = m_keys[code];
    state.down = false;
    const std::optional<int> id = std::exchange(state.pressed_id, std::nullopt);
    if (!id) return std::nullopt;
    return HotkeyEvent{*id, HotkeyEdge::Released};
}

std::optional<HotkeyEvent> Hotkeys::take_event(XEvent& event) {
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return std::nullopt;
    }
    if (event.type == GenericEvent && m_xi_opcode != 0 && event.xcookie.extension == m_xi_opcode) {
        std::optional<HotkeyEvent> result;
        if (XGetEventData(m_display, &event.xcookie)) {
            if (event.xcookie.evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                result = released(static_cast<KeyCode>(raw->detail & 0xFF));
            }
            XFreeEventData(m_display, &event.xcookie);
        }
        return result;
    }
    if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
    const XKeyEvent& key = event.xkey;
    KeyState& state = m_keys[key.keycode & 0xFF];
    if (event.type == KeyRelease) return released(static_cast<KeyCode>(key.keycode & 0xFF));
    // The release of the key, and every key typed while it is held, belong
    // to the window in front; with XInput2 the release is seen anyway.
    if (m_xi_opcode != 0) {
        XUngrabKeyboard(m_display, key.time);
        XFlush(m_display);
    }
    const bool repeat = state.down && key.time - state.last_press <= m_repeat_window;
    state.down = true;
    state.last_press = key.time;
    if (repeat) return std::nullopt;
    const unsigned int modifiers = key.state & k_hotkey_modifiers;
    for (const Grab& grab : m_grabs) {
        if (grab.code == key.keycode && grab.modifiers == modifiers) {
            state.pressed_id = grab.id;
            return HotkeyEvent{grab.id, HotkeyEdge::Pressed};
        }
    }
    return std::nullopt;
}

}  // namespace orlato::x11
