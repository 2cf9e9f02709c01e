// The desktop on Linux: an X11 display (Xorg, Xwayland or Xvfb).
//
// X11 has no reliable way to type into a window that is not in front: keys
// sent with XSendEvent are marked as synthetic, and most toolkits (GTK, Qt,
// xterm by default) ignore such events. So this desktop offers no window
// messages (Desktop::window_messages() is null), and
// the typing code holds the text back until its window is in front again.

#include "platform/linux/x11/x11_headers.h"

#include <memory>
#include <thread>

#include "platform/desktop.h"
#include "platform/linux/x11/x11_desktop_session.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_keyboard.h"
#include "platform/linux/x11/x11_windows.h"

namespace orlato {

namespace {

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(Display* display)
        : m_display(display),
          m_atoms(x11::Atoms::intern(display)),
          m_keyboard(display),
          m_clipboard(std::make_unique<X11Clipboard>(display, m_atoms, X11Clipboard::Connection::Borrowed)) {}

    ~X11Desktop() override {
        // The clipboard reads with our connection, so it ends first.
        m_clipboard.reset();
        x11::close_display(m_display);
    }

    WindowHandle foreground_window() override {
        return x11::top_level(m_display, m_atoms, x11::focus_window(m_display, m_atoms));
    }
    WindowHandle root_window(WindowHandle window) override {
        return x11::top_level(m_display, m_atoms, static_cast<Window>(window));
    }
    bool window_exists(WindowHandle window) override {
        return x11::window_exists(m_display, static_cast<Window>(window));
    }
    // The top-level window stands in for the thread that owns it.
    std::uint64_t window_thread(WindowHandle window) override { return root_window(window); }
    WindowHandle thread_focus(std::uint64_t thread) override {
        const Window focus = x11::focus_window(m_display, m_atoms);
        if (focus == None || thread == 0) return k_no_window;
        return x11::top_level(m_display, m_atoms, focus) == thread ? focus : k_no_window;
    }
    std::string class_name(WindowHandle window) override {
        return x11::class_name(m_display, static_cast<Window>(window));
    }
    std::string process_name(WindowHandle window) override {
        return x11::process_name(m_display, m_atoms, static_cast<Window>(window));
    }

    bool key_down(Key key) override { return m_keyboard.key_down(key); }
    InputResult send_input(const std::vector<KeyEvent>& events) override { return m_keyboard.type(events); }
    void press_ctrl_chord(Key key) override { m_keyboard.press_ctrl_chord(key); }

    Clipboard& clipboard() override { return *m_clipboard; }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

private:
    Display* m_display;
    x11::Atoms m_atoms;
    x11::Keyboard m_keyboard;
    std::unique_ptr<X11Clipboard> m_clipboard;
};

}  // namespace

Result<std::unique_ptr<Desktop>> x11::open_desktop() {
    Result<Display*> display = x11::open_display();
    if (!display) return std::unexpected(display.error());
    return std::unique_ptr<Desktop>(std::make_unique<X11Desktop>(*display));
}

bool x11::desktop_lost() {
    return x11::any_display_lost();
}

const DesktopSession& x11_desktop_session() {
    static constexpr DesktopSession session{"X11", x11::open_host_platform, x11::open_desktop, x11::open_clipboard,
                                            x11::desktop_lost};
    return session;
}

}  // namespace orlato
