// Global hotkeys on the X11 desktop: key presses made with xdotool (XTEST)
// reach the host loop as the ids of the combinations registered, once per
// press however long the key is held, whatever locks are on; a combination
// that another X client holds is refused without harm to the others.

#include <set>
#include <string>
#include <vector>

#include "host_support.h"
#include "typing_support.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_headers.h"

namespace orlato {
namespace {

using desktop::command_output;
using desktop::eventually;
using desktop::RecordingHandler;

constexpr std::uint16_t k_f1 = 0x70;

Hotkey key(std::uint16_t code, bool ctrl = false, bool alt = false, bool shift = false, bool win = false) {
    return Hotkey{code, ctrl, alt, shift, win};
}

class HostHotkeysDesktopTest : public desktop::HostDesktopTest {
protected:
    // Presses the keys (xdotool's names, in order) while the loop runs, and
    // returns the hotkeys delivered once `count` have arrived.
    std::vector<std::string> press(HostPlatform& platform, const std::string& keys, std::size_t count) {
        RecordingHandler handler(platform);
        const Status status = handler.run_while([&] {
            command_output("xdotool " + keys);
            EXPECT_TRUE(eventually([&] { return handler.events_of("hotkey").size() >= count; }));
            // Time for presses beyond the expected ones to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        });
        EXPECT_TRUE(status) << status.error().text;
        return handler.events_of("hotkey");
    }
};

struct Press {
    const char* name;
    int id;
    Hotkey hotkey;
    const char* keys;  // for xdotool key
};

TEST_F(HostHotkeysDesktopTest, PressesOfRegisteredCombinationsArriveWithTheirIds) {
    const Press presses[] = {
        {"function key", 1, key(k_f1), "F1"},
        {"with Ctrl and Shift", 2, key(0x71, true, false, true), "ctrl+shift+F2"},
        {"letter with Alt", 3, key('Q', false, true), "alt+q"},
        {"digit with Win", 4, key('7', false, false, false, true), "super+7"},
        {"punctuation with Ctrl", 5, key(0xBD, true), "ctrl+minus"},
        {"keypad operator", 6, key(0x6B), "KP_Add"},
        {"Escape", 7, key(0x1B), "Escape"},
        {"Pause", 8, key(0x13), "Pause"},
        {"with Caps Lock on", 1, key(k_f1), "Caps_Lock F1 Caps_Lock"},
        {"with Num Lock on", 1, key(k_f1), "Num_Lock F1 Num_Lock"},
    };
    auto platform = open();
    ASSERT_TRUE(platform);
    std::string keys = "key";
    std::vector<std::string> expected;
    std::set<int> registered;
    for (const Press& press : presses) {
        if (registered.insert(press.id).second) {
            EXPECT_TRUE(platform->hotkeys().register_hotkey(press.id, press.hotkey)) << press.name;
        }
        keys += std::string(" ") + press.keys;
        expected.push_back("hotkey " + std::to_string(press.id));
    }
    // The same keys with other modifiers, or without them, are no hotkey.
    keys += " shift+F1 F2 q";
    EXPECT_EQ(press(*platform, keys, expected.size()), expected);
}

TEST_F(HostHotkeysDesktopTest, AHeldKeyIsOnePressAndIsDownUntilReleased) {
    auto platform = open();
    ASSERT_TRUE(platform);
    ASSERT_TRUE(platform->hotkeys().register_hotkey(9, key(0x72)));
    RecordingHandler handler(*platform);
    handler.on_hotkey_hook = [&](int) {
        handler.record(std::string("down ") + (platform->hotkeys().is_key_down(0x72) ? "1" : "0"));
    };
    handler.on_quit_hook = [&] {
        handler.record(std::string("down ") + (platform->hotkeys().is_key_down(0x72) ? "1" : "0"));
    };
    // Under Xvfb the held key repeats after 660 ms, then every 40 ms.
    const Status status = handler.run_while([&] { command_output("xdotool keydown F3 sleep 1 keyup F3"); });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(handler.events(), (std::vector<std::string>{"hotkey 9", "down 1", "message 6", "down 0"}));
    EXPECT_EQ(handler.releases(), std::vector<int>{9}) << "one release after the repeats";
}

// The release of each press arrives as its own event, so the host never has
// to poll a held key: for a tap, for a key whose hotkey went away while it
// was held, and never for a key that pressed no hotkey.
TEST_F(HostHotkeysDesktopTest, EachPressIsFollowedByTheReleaseOfItsKey) {
    auto platform = open();
    ASSERT_TRUE(platform);
    ASSERT_TRUE(platform->hotkeys().register_hotkey(1, key(k_f1)));
    ASSERT_TRUE(platform->hotkeys().register_hotkey(2, key(0x71, true)));
    RecordingHandler handler(*platform);
    handler.on_hotkey_hook = [&](int id) {
        if (id == 2) platform->hotkeys().unregister_hotkey(2);
    };
    const Status status = handler.run_while([&] {
        command_output("xdotool key F1 key shift+F1 key F2 keydown ctrl+F2 sleep 0.2 keyup ctrl+F2 key F1");
        EXPECT_TRUE(eventually([&] { return handler.releases().size() >= 3; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(handler.events_of("hotkey"), (std::vector<std::string>{"hotkey 1", "hotkey 2", "hotkey 1"}));
    EXPECT_EQ(handler.releases(), (std::vector<int>{1, 2, 1}));
}

bool key_repeats(Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XKeyboardState keyboard{};
    XGetKeyboardControl(display, &keyboard);
    return ((keyboard.auto_repeats[code / 8] >> (code % 8)) & 1) != 0;
}

// The user holds the dictation key while the engine types what it heard:
// those keys belong to the window in front, not to the hotkey's grab, and
// the held key neither repeats into that window nor counts as a new press.
TEST_F(HostHotkeysDesktopTest, KeysTypedWhileAHotkeyIsHeldReachTheWindowInFront) {
    desktop::GtkField field;
    ASSERT_NE(field.window(), 0u);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(key_repeats(display, XK_F3));
    {
        auto platform = open();
        ASSERT_TRUE(platform);
        ASSERT_TRUE(platform->hotkeys().register_hotkey(9, key(0x72)));
        RecordingHandler handler(*platform);
        const Status status = handler.run_while([&] {
            command_output("xdotool keydown F3 sleep 0.3 type abc");
            // Past the server's repeat delay with the key still down.
            command_output("xdotool sleep 1 type de");
            command_output("xdotool keyup F3 sleep 0.2");
        });
        ASSERT_TRUE(status) << status.error().text;
        EXPECT_EQ(handler.events_of("hotkey"), std::vector<std::string>{"hotkey 9"});
        EXPECT_EQ(field.wait_for_text("abcde"), "abcde");
        EXPECT_FALSE(key_repeats(display, XK_F3));
    }
    // Letting go of the hotkey lets its key repeat again.
    EXPECT_TRUE(key_repeats(display, XK_F3));
    XCloseDisplay(display);
}

TEST_F(HostHotkeysDesktopTest, ACombinationHeldByAnotherClientIsRefusedAndTheOthersStillWork) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode f4 = XKeysymToKeycode(other, XK_F4);
    XGrabKey(other, f4, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto platform = open();
    ASSERT_TRUE(platform);
    EXPECT_FALSE(platform->hotkeys().register_hotkey(10, key(0x73)));
    EXPECT_TRUE(platform->hotkeys().register_hotkey(11, key(0x74)));
    {
        // The variants with a lock on, which the other client did not hold,
        // were let go again after the refusal.
        x11::ErrorTrap trap(other);
        XGrabKey(other, f4, LockMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        EXPECT_FALSE(trap.failed());
    }
    EXPECT_EQ(press(*platform, "key F4 F5", 1), std::vector<std::string>{"hotkey 11"});

    // The other client kept its grab.
    XSync(other, False);
    XEvent event;
    EXPECT_TRUE(XCheckTypedEvent(other, KeyPress, &event));
    XCloseDisplay(other);
}

TEST_F(HostHotkeysDesktopTest, RegistrationsAreReplacedRemovedAndRefused) {
    auto platform = open();
    ASSERT_TRUE(platform);
    GlobalHotkeys& hotkeys = platform->hotkeys();
    // A virtual-key code without an X key symbol.
    EXPECT_FALSE(hotkeys.register_hotkey(12, key(0x07)));
    ASSERT_TRUE(hotkeys.register_hotkey(13, key(0x75)));
    hotkeys.unregister_hotkey(13);
    hotkeys.unregister_hotkey(99);
    ASSERT_TRUE(hotkeys.register_hotkey(14, key(0x76)));
    ASSERT_TRUE(hotkeys.register_hotkey(14, key(0x77)));
    // One combination cannot carry two ids.
    EXPECT_FALSE(hotkeys.register_hotkey(15, key(0x77)));
    EXPECT_EQ(press(*platform, "key F6 F7 F8", 1), std::vector<std::string>{"hotkey 14"});
}

}  // namespace
}  // namespace orlato
