#include "platform/linux/x11/x11_keyboard.h"
#include "platform/linux/x11/x11_headers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/linux/x11/x11_connection.h"

namespace orlato::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// The key map is read again when it is older than this, so that a layout
// the user switched to is seen by the next key-state query.
constexpr std::chrono::seconds k_map_age{1};

// A program busy with a long batch of keys answers a ping late; one that
// does not answer in this time is given the fixed rest instead.
constexpr std::chrono::milliseconds k_ping_timeout{2000};

// What the typing asked of the X server, for the benchmark: requests that
// wait for the server's answer, pings of the focus window, and map changes.
std::atomic<std::uint64_t> g_round_trips{0};
std::atomic<std::uint64_t> g_pings{0};
std::atomic<std::uint64_t> g_remaps{0};

void count_round_trip(std::uint64_t n = 1) { g_round_trips.fetch_add(n, std::memory_order_relaxed); }

// The key symbol of a character: Latin-1 characters are their own symbols,
// every other character has the Unicode symbol 0x1000000 + its code point.
KeySym symbol_for(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 + c;
}

// The X key symbols that stand for a key; the first one is the key to press
// for it.
std::vector<KeySym> symbols_for(Key key) {
    switch (key) {
        case Key::Backspace:
            return {XK_BackSpace};
        case Key::Tab:
            return {XK_Tab, XK_ISO_Left_Tab};
        case Key::Enter:
            return {XK_Return, XK_KP_Enter};
        case Key::Shift:
            return {XK_Shift_L, XK_Shift_R};
        case Key::Control:
            return {XK_Control_L, XK_Control_R};
        case Key::Alt:
            return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift};
        case Key::PageUp:
            return {XK_Prior, XK_KP_Prior};
        case Key::PageDown:
            return {XK_Next, XK_KP_Next};
        case Key::End:
            return {XK_End, XK_KP_End};
        case Key::Home:
            return {XK_Home, XK_KP_Home};
        case Key::Left:
            return {XK_Left, XK_KP_Left};
        case Key::Up:
            return {XK_Up, XK_KP_Up};
        case Key::Right:
            return {XK_Right, XK_KP_Right};
        case Key::Down:
            return {XK_Down, XK_KP_Down};
        case Key::Delete:
            return {XK_Delete, XK_KP_Delete};
        case Key::LeftWin:
            return {XK_Super_L};
        case Key::RightWin:
            return {XK_Super_R};
        case Key::LeftShift:
            return {XK_Shift_L};
        case Key::RightShift:
            return {XK_Shift_R};
        case Key::LeftControl:
            return {XK_Control_L};
        case Key::RightControl:
            return {XK_Control_R};
        case Key::LeftAlt:
            return {XK_Alt_L, XK_Meta_L};
        case Key::RightAlt:
            return {XK_Alt_R, XK_Meta_R, XK_ISO_Level3_Shift};
        case Key::C:
            return {XK_c};
        case Key::V:
            return {XK_v};
        case Key::LeftButton:
        case Key::RightButton:
        case Key::MiddleButton:
            break;
    }
    return {};
}

}  // namespace

TypingCounts typing_counts() {
    return {g_round_trips.load(std::memory_order_relaxed), g_pings.load(std::memory_order_relaxed),
            g_remaps.load(std::memory_order_relaxed)};
}

Keyboard::Keyboard(Display* display) : m_display(display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    m_available = XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor) == True;
    m_wm_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_net_wm_ping = XInternAtom(m_display, "_NET_WM_PING", False);
}

bool Keyboard::ping_focus_window() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    count_round_trip();
    const Window root = DefaultRootWindow(m_display);
    // The ping goes to the top-level window, the one that lists the protocol.
    Window top = focus;
    for (int depth = 0; top != None && top != PointerRoot && top != root && depth < 64; ++depth) {
        Window tree_root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        count_round_trip();
        if (XQueryTree(m_display, top, &tree_root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        if (parent == tree_root) break;
        top = parent;
    }
    if (top == None || top == PointerRoot || top == root) return false;
    Atom* protocols = nullptr;
    int count = 0;
    count_round_trip();
    if (XGetWMProtocols(m_display, top, &protocols, &count) == 0) return false;
    const bool pings = std::find(protocols, protocols + count, m_net_wm_ping) != protocols + count;
    XFree(protocols);
    if (!pings) return false;

    // The answer goes to the root window for the window manager; we listen
    // there only for the time of the ping.
    XSelectInput(m_display, root, SubstructureNotifyMask);
    const long token = ++m_ping_token;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = top;
    ping.xclient.message_type = m_wm_protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(m_net_wm_ping);
    ping.xclient.data.l[1] = token;
    ping.xclient.data.l[2] = static_cast<long>(top);
    XSendEvent(m_display, top, False, NoEventMask, &ping);
    count_round_trip();
    g_pings.fetch_add(1, std::memory_order_relaxed);
    XEvent pong;
    const Atom ping_atom = m_net_wm_ping;
    const bool answered = wait_for_event(
        m_display, Clock::now() + k_ping_timeout,
        [&](const XEvent& e) {
            return e.type == ClientMessage && e.xclient.data.l[0] == static_cast<long>(ping_atom) &&
                   e.xclient.data.l[1] == token;
        },
        pong);
    XSelectInput(m_display, root, NoEventMask);
    XEvent other;
    while (XCheckMaskEvent(m_display, SubstructureNotifyMask, &other)) {
    }
    return answered;
}

void Keyboard::let_client_catch_up() {
    const bool caught_up = ping_focus_window();
    auto ready = Clock::time_point{};
    for (const Spare& spare : m_spares) {
        if (spare.symbol == NoSymbol && spare.batch_events == 0) continue;
        ready = std::max(ready, caught_up ? spare.last_sent + k_remap_gap : spare.rested());
    }
    std::this_thread::sleep_until(ready);
    for (Spare& spare : m_spares) spare.batch_events = 0;
}

void Keyboard::load_map() {
    XDisplayKeycodes(m_display, &m_min_code, &m_max_code);
    const int count = m_max_code - m_min_code + 1;
    int per_code = 0;
    KeySym* symbols = XGetKeyboardMapping(m_display, static_cast<KeyCode>(m_min_code), count, &per_code);
    count_round_trip(2);  // the map and, below, the modifier map
    m_per_code = symbols != nullptr ? per_code : 0;
    m_map.assign(symbols, symbols + (symbols != nullptr ? count * per_code : 0));
    if (symbols != nullptr) XFree(symbols);

    std::vector<bool> is_modifier(256, false);
    if (XModifierKeymap* modifiers = XGetModifierMapping(m_display)) {
        for (int index = 0; index < 8 * modifiers->max_keypermod; ++index) {
            const KeyCode code = modifiers->modifiermap[index];
            if (code != 0) is_modifier[code] = true;
        }
        XFreeModifiermap(modifiers);
    }

    // Only the first group's two levels are used: the other levels need
    // AltGr or a group switch, whose keys differ from layout to layout. A
    // character found only there goes on a spare key code instead.
    m_strokes.clear();
    std::vector<Spare> spares;
    for (int code = m_min_code; code <= m_max_code; ++code) {
        const KeySym* row = m_map.data() + static_cast<std::size_t>(code - m_min_code) * m_per_code;
        const KeySym lower = m_per_code > 0 ? row[0] : NoSymbol;
        const KeySym upper = m_per_code > 1 ? row[1] : NoSymbol;
        KeySym case_lower = NoSymbol, case_upper = NoSymbol;
        XConvertCase(lower, &case_lower, &case_upper);
        const bool alphabetic = case_lower != case_upper && lower == case_lower && upper == case_upper;
        if (lower != NoSymbol)
            m_strokes.try_emplace(lower, Stroke{static_cast<KeyCode>(code), false, alphabetic});
        if (std::all_of(row, row + m_per_code, [](KeySym s) { return s == NoSymbol; }) &&
            !is_modifier[code]) {
            // Each spare code carries two characters, one without and one
            // with Shift, which doubles the characters a batch can have on
            // the map at once (Xvfb has 19 spare codes).
            for (int level = 0; level < std::min(m_per_code, 2); ++level) {
                Spare spare;
                spare.code = static_cast<KeyCode>(code);
                spare.level = level;
                for (const Spare& old : m_spares) {
                    if (old.code == spare.code && old.level == level) {
                        spare.last_sent = old.last_sent;
                        spare.batch_events = old.batch_events;
                    }
                }
                spares.push_back(spare);
            }
        }
    }
    for (int code = m_min_code; code <= m_max_code && m_per_code > 1; ++code) {
        const KeySym* row = m_map.data() + static_cast<std::size_t>(code - m_min_code) * m_per_code;
        if (row[1] == NoSymbol) continue;
        KeySym case_lower = NoSymbol, case_upper = NoSymbol;
        XConvertCase(row[0], &case_lower, &case_upper);
        const bool alphabetic = case_lower != case_upper && row[0] == case_lower && row[1] == case_upper;
        m_strokes.try_emplace(row[1], Stroke{static_cast<KeyCode>(code), true, alphabetic});
    }
    m_spares = std::move(spares);
    m_unsent_remaps.clear();
    m_loaded = Clock::now();
}

const Keyboard::Stroke* Keyboard::find(KeySym symbol) const {
    const auto found = m_strokes.find(symbol);
    return found != m_strokes.end() ? &found->second : nullptr;
}

std::vector<KeyCode> Keyboard::codes_of(KeySym symbol) const {
    std::vector<KeyCode> codes;
    for (int code = m_min_code; code <= m_max_code; ++code) {
        const KeySym* row = m_map.data() + static_cast<std::size_t>(code - m_min_code) * m_per_code;
        if (std::find(row, row + m_per_code, symbol) != row + m_per_code)
            codes.push_back(static_cast<KeyCode>(code));
    }
    return codes;
}

std::array<KeySym, 2> Keyboard::row_of(KeyCode code) const {
    std::array<KeySym, 2> levels = {NoSymbol, NoSymbol};
    for (const Spare& spare : m_spares) {
        if (spare.code == code) levels[static_cast<std::size_t>(spare.level)] = spare.symbol;
    }
    // A level without a character of its own repeats the other one, so that a
    // held Shift cannot change what the key types.
    if (levels[0] == NoSymbol) levels[0] = levels[1];
    if (levels[1] == NoSymbol) levels[1] = levels[0];
    return levels;
}

Keyboard::Spare* Keyboard::spare_for(KeySym symbol, std::vector<CodeEvent>& batch) {
    for (Spare& spare : m_spares) {
        if (spare.symbol == symbol) {
            spare.in_batch = true;
            return &spare;
        }
    }
    auto pick = [&]() -> Spare* {
        Spare* best = nullptr;
        for (Spare& spare : m_spares) {
            if (!spare.in_batch && (best == nullptr || spare.rested() < best->rested())) best = &spare;
        }
        return best;
    };
    Spare* spare = pick();
    if (spare == nullptr && !m_spares.empty()) {
        // Every spare code is used by the keys not yet sent: send them, then
        // reuse the code that has rested longest.
        send(batch);
        spare = pick();
    }
    if (spare == nullptr) return nullptr;
    if (spare->batch_events > 0 || Clock::now() < spare->rested()) {
        // The code was used since the program last caught up: send what is
        // waiting and let the program work through it.
        send(batch);
        let_client_catch_up();
    }
    spare->symbol = symbol;
    spare->in_batch = true;
    m_unsent_remaps.push_back(spare);
    m_remapped = true;
    return spare;
}

void Keyboard::remap(const std::vector<Spare*>& spares) {
    std::vector<KeyCode> codes;
    for (const Spare* spare : spares) codes.push_back(spare->code);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // Neighbouring codes change in one request, so the receiving programs
    // see fewer map changes.
    for (std::size_t first = 0; first < codes.size();) {
        std::size_t last = first;
        while (last + 1 < codes.size() && codes[last + 1] == codes[last] + 1) ++last;
        const std::size_t count = last - first + 1;
        std::vector<KeySym> row(count * static_cast<std::size_t>(m_per_code), NoSymbol);
        for (std::size_t i = 0; i < count; ++i) {
            const std::array<KeySym, 2> levels = row_of(codes[first + i]);
            for (int level = 0; level < std::min(m_per_code, 2); ++level)
                row[i * m_per_code + level] = levels[static_cast<std::size_t>(level)];
        }
        XChangeKeyboardMapping(m_display, codes[first], m_per_code, row.data(), static_cast<int>(count));
        g_remaps.fetch_add(1, std::memory_order_relaxed);
        first = last + 1;
    }
}

void Keyboard::send(std::vector<CodeEvent>& batch) {
    if (!m_unsent_remaps.empty()) {
        remap(m_unsent_remaps);
        m_unsent_remaps.clear();
    }
    for (const CodeEvent& event : batch)
        XTestFakeKeyEvent(m_display, event.code, event.press ? True : False, CurrentTime);
    XSync(m_display, False);
    count_round_trip();
    const auto now = Clock::now();
    for (Spare& spare : m_spares) {
        if (spare.in_batch) {
            spare.last_sent = now;
            spare.batch_events = batch.size();
        }
        spare.in_batch = false;
    }
    batch.clear();
}

void Keyboard::restore_spares() {
    std::vector<Spare*> used;
    for (Spare& spare : m_spares) {
        if (spare.symbol != NoSymbol) used.push_back(&spare);
    }
    if (used.empty()) return;
    let_client_catch_up();
    for (Spare* spare : used) spare->symbol = NoSymbol;
    remap(used);
    XSync(m_display, False);
    count_round_trip();
    m_remapped = false;
}

InputResult Keyboard::type(const std::vector<KeyEvent>& events) {
    if (!m_available) return std::unexpected(InputFailure::because(InputFailure::Reason::NoSyntheticInput));
    load_map();
    const Stroke* backspace = find(XK_BackSpace);
    const Stroke* enter = find(XK_Return);
    const Stroke* tab = find(XK_Tab);
    const Stroke* shift = find(XK_Shift_L) != nullptr ? find(XK_Shift_L) : find(XK_Shift_R);
    if (backspace == nullptr || enter == nullptr || tab == nullptr || shift == nullptr)
        return std::unexpected(InputFailure::because(InputFailure::Reason::KeysMissing));

    Window root = None, child = None;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &window_x, &window_y,
                  &mask);
    count_round_trip();
    // Programs apply Caps Lock to a key without the alphabetic type by
    // turning its character into upper case (measured under Xvfb with GTK 3:
    // "ä", "æ" and "ω" on spare codes came out as "Ä", "Æ" and "Ω"). So the
    // lock is let go for the batch and set again after its last key; the
    // server takes both in order with the keys, which carry the state of
    // their moment.
    const bool caps_lock = (mask & LockMask) != 0;
    if (caps_lock) XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, 0);
    auto relock = [&] {
        if (!caps_lock) return;
        XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, LockMask);
        XSync(m_display, False);
        count_round_trip();
    };

    std::vector<CodeEvent> batch;
    batch.reserve(events.size() * 2 + 16);
    // Shift as the caller holds it (Shift+Enter), and as it is down now: the
    // characters on the upper level of a key take it down for themselves.
    bool shift_held = false;
    bool shift_down = false;
    auto set_shift = [&](bool down) {
        if (down == shift_down) return;
        batch.push_back({shift->code, down});
        shift_down = down;
    };
    auto tap = [&](KeyCode code) {
        batch.push_back({code, true});
        batch.push_back({code, false});
    };
    // Which keys are down is read once, and only for a batch that lets go
    // of keys.
    std::optional<std::array<char, 32>> keymap;
    for (const KeyEvent& event : events) {
        if (event.kind == KeyEvent::Kind::Character) {
            const KeySym symbol = symbol_for(event.code_point);
            if (const Stroke* stroke = find(symbol)) {
                set_shift(stroke->shift);
                tap(stroke->code);
                continue;
            }
            Spare* spare = spare_for(symbol, batch);
            if (spare == nullptr) {
                set_shift(false);
                send(batch);
                restore_spares();
                relock();
                return std::unexpected(InputFailure::because(InputFailure::Reason::NoSpareKeyCode));
            }
            // The upper level's character needs Shift.
            set_shift(spare->level == 1);
            tap(spare->code);
            continue;
        }
        if (event.key == Key::Shift && event.kind != KeyEvent::Kind::Press) {
            shift_held = event.kind == KeyEvent::Kind::Down;
            set_shift(shift_held);
            continue;
        }
        const std::vector<KeySym> symbols = symbols_for(event.key);
        if (symbols.empty()) continue;
        if (event.kind == KeyEvent::Kind::Up) {
            if (!keymap) {
                keymap.emplace();
                XQueryKeymap(m_display, keymap->data());
                count_round_trip();
            }
            for (const KeySym symbol : symbols) {
                for (const KeyCode code : codes_of(symbol)) {
                    if (((*keymap)[code / 8] >> (code % 8)) & 1) batch.push_back({code, false});
                }
            }
            continue;
        }
        const Stroke* stroke = event.key == Key::Backspace ? backspace
                               : event.key == Key::Enter   ? enter
                               : event.key == Key::Tab     ? tab
                                                           : find(symbols.front());
        if (stroke == nullptr) continue;
        set_shift(shift_held);
        if (event.kind == KeyEvent::Kind::Down) {
            batch.push_back({stroke->code, true});
            continue;
        }
        for (std::size_t i = 0; i < event.times; ++i) tap(stroke->code);
    }
    set_shift(false);
    send(batch);
    if (m_remapped) restore_spares();
    relock();
    return {};
}

bool Keyboard::key_down(Key key) {
    if (key == Key::LeftButton || key == Key::RightButton || key == Key::MiddleButton) {
        Window root = None, child = None;
        int x = 0, y = 0, window_x = 0, window_y = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &window_x, &window_y,
                      &mask);
        count_round_trip();
        const unsigned int button = key == Key::LeftButton     ? Button1Mask
                                    : key == Key::MiddleButton ? Button2Mask
                                                               : Button3Mask;
        return (mask & button) != 0;
    }
    const std::vector<KeySym> symbols = symbols_for(key);
    if (symbols.empty()) return false;
    if (m_map.empty() || Clock::now() - m_loaded > k_map_age) load_map();
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    count_round_trip();
    for (const KeySym symbol : symbols) {
        for (const KeyCode code : codes_of(symbol)) {
            if ((keys[code / 8] >> (code % 8)) & 1) return true;
        }
    }
    return false;
}

void Keyboard::press_ctrl_chord(Key key) {
    if (!m_available) return;
    if (m_map.empty() || Clock::now() - m_loaded > k_map_age) load_map();
    const std::vector<KeySym> symbols = symbols_for(key);
    const std::vector<KeyCode> control = codes_of(XK_Control_L);
    if (symbols.empty() || control.empty()) return;
    const std::vector<KeyCode> code = codes_of(symbols.front());
    if (code.empty()) return;
    XTestFakeKeyEvent(m_display, control.front(), True, CurrentTime);
    XTestFakeKeyEvent(m_display, code.front(), True, CurrentTime);
    XTestFakeKeyEvent(m_display, code.front(), False, CurrentTime);
    XTestFakeKeyEvent(m_display, control.front(), False, CurrentTime);
    XSync(m_display, False);
}

}  // namespace orlato::x11
