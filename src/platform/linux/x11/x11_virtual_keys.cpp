#include "platform/linux/x11/x11_virtual_keys.h"
#include "platform/linux/x11/x11_headers.h"

#include <array>

namespace orlato::x11 {

namespace {

struct Named {
    std::uint16_t key;
    KeySym first;
    KeySym second;
};

// The keys that are neither letters, digits, function keys nor keypad
// digits, which follow a pattern and are handled below.
constexpr std::array<Named, 50> k_named = {{
    {0x08, XK_BackSpace, NoSymbol},
    {0x09, XK_Tab, NoSymbol},
    {0x0D, XK_Return, XK_KP_Enter},
    {0x10, XK_Shift_L, XK_Shift_R},
    {0x11, XK_Control_L, XK_Control_R},
    {0x12, XK_Alt_L, XK_Alt_R},
    {0x13, XK_Pause, NoSymbol},
    {0x14, XK_Caps_Lock, NoSymbol},
    {0x1B, XK_Escape, NoSymbol},
    {0x20, XK_space, NoSymbol},
    {0x21, XK_Prior, NoSymbol},
    {0x22, XK_Next, NoSymbol},
    {0x23, XK_End, NoSymbol},
    {0x24, XK_Home, NoSymbol},
    {0x25, XK_Left, NoSymbol},
    {0x26, XK_Up, NoSymbol},
    {0x27, XK_Right, NoSymbol},
    {0x28, XK_Down, NoSymbol},
    {0x2C, XK_Print, NoSymbol},
    {0x2D, XK_Insert, NoSymbol},
    {0x2E, XK_Delete, NoSymbol},
    {0x5B, XK_Super_L, NoSymbol},
    {0x5C, XK_Super_R, NoSymbol},
    {0x5D, XK_Menu, NoSymbol},
    {0x6A, XK_KP_Multiply, NoSymbol},
    {0x6B, XK_KP_Add, NoSymbol},
    {0x6C, XK_KP_Separator, NoSymbol},
    {0x6D, XK_KP_Subtract, NoSymbol},
    {0x6E, XK_KP_Decimal, NoSymbol},
    {0x6F, XK_KP_Divide, NoSymbol},
    {0x90, XK_Num_Lock, NoSymbol},
    {0x91, XK_Scroll_Lock, NoSymbol},
    {0xA0, XK_Shift_L, NoSymbol},
    {0xA1, XK_Shift_R, NoSymbol},
    {0xA2, XK_Control_L, NoSymbol},
    {0xA3, XK_Control_R, NoSymbol},
    {0xA4, XK_Alt_L, NoSymbol},
    {0xA5, XK_Alt_R, XK_ISO_Level3_Shift},
    // The punctuation keys of a US keyboard (VK_OEM_*), by their unshifted
    // symbol, which is the one the key code carries on its first level.
    {0xBA, XK_semicolon, NoSymbol},
    {0xBB, XK_equal, NoSymbol},
    {0xBC, XK_comma, NoSymbol},
    {0xBD, XK_minus, NoSymbol},
    {0xBE, XK_period, NoSymbol},
    {0xBF, XK_slash, NoSymbol},
    {0xC0, XK_grave, NoSymbol},
    {0xDB, XK_bracketleft, NoSymbol},
    {0xDC, XK_backslash, NoSymbol},
    {0xDD, XK_bracketright, NoSymbol},
    {0xDE, XK_apostrophe, NoSymbol},
    // The extra key beside the left Shift of European keyboards.
    {0xE2, XK_less, NoSymbol},
}};

std::vector<KeySym> pair(const Named& named) {
    if (named.second == NoSymbol) return {named.first};
    return {named.first, named.second};
}

}  // namespace

std::vector<KeySym> keysyms_of_virtual_key(std::uint16_t key) {
    // Letters: the virtual-key code is the capital's ASCII code; X names the
    // key by its lower-case symbol.
    if (key >= 'A' && key <= 'Z') return {static_cast<KeySym>(XK_a + (key - 'A'))};
    if (key >= '0' && key <= '9') return {static_cast<KeySym>(XK_0 + (key - '0'))};
    if (key >= 0x60 && key <= 0x69) return {static_cast<KeySym>(XK_KP_0 + (key - 0x60))};
    if (key >= 0x70 && key <= 0x87) return {static_cast<KeySym>(XK_F1 + (key - 0x70))};
    for (const Named& named : k_named)
        if (named.key == key) return pair(named);
    return {};
}

}  // namespace orlato::x11
