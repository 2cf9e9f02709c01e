// The desktop on Linux: an X11 display (Xorg, Xwayland or Xvfb).
//
// X11 has no reliable way to type into a window that is not in front: keys
// sent with XSendEvent are marked as synthetic, and most toolkits (GTK, Qt,
// xterm by default) ignore such events. So types_by_messages() is false, and
// the typing code holds the text back until its window is in front again.

#include "platform/linux/x11_headers.h"

#include <memory>
#include <thread>

#include "base/unicode.h"

#include "platform/desktop.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/linux/x11_clipboard_server.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_keyboard.h"
#include "platform/linux/x11_windows.h"

namespace orlato {

namespace {

// Text for programs that ask for ISO Latin-1 (the STRING target); characters
// outside it become '?', as the ICCCM leaves no other choice.
std::string latin1_of(std::string_view utf8) {
    std::string out;
    for (const char32_t c : utf8_to_utf32(utf8)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(Display* display)
        : m_display(display),
          m_atoms(x11::Atoms::intern(display)),
          m_keyboard(display),
          m_reader(std::make_unique<x11::ClipboardReader>(display, m_atoms)) {}

    ~X11Desktop() override {
        m_server.reset();
        m_reader.reset();
        XCloseDisplay(m_display);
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
    bool types_by_messages() const override { return false; }
    bool type_by_messages(WindowHandle, const std::vector<KeyEvent>&) override { return false; }
    // X11 has no edit control that takes a replace-selection message.
    bool replace_in_edit_control(WindowHandle, std::string_view) override { return false; }
    void press_ctrl_chord(Key key) override { m_keyboard.press_ctrl_chord(key); }

    std::optional<ClipboardSnapshot> take_snapshot() override { return m_reader->take_snapshot(); }
    bool restore_snapshot(const ClipboardSnapshot& snapshot) override {
        std::vector<x11::ServedTarget> targets;
        for (const ClipboardEntry& entry : snapshot.entries()) {
            const auto [type, format] = m_reader->type_of(entry.format);
            targets.push_back({entry.format, type, format, std::make_shared<const std::string>(entry.bytes)});
        }
        return serve(std::move(targets));
    }
    std::uint64_t clipboard_sequence() override { return m_reader->clipboard_sequence(); }
    bool put_clipboard_text(std::string_view utf8) override {
        auto text = std::make_shared<const std::string>(utf8);
        // Clipboard managers that honour this hint (KDE's and those that
        // follow it) keep the text out of their history, as the Windows
        // exclusion format does.
        return serve({{m_atoms.utf8_string, m_atoms.utf8_string, 8, text},
                      {m_atoms.text_plain_utf8, m_atoms.text_plain_utf8, 8, text},
                      {XA_STRING, XA_STRING, 8, std::make_shared<const std::string>(latin1_of(utf8))},
                      {m_atoms.text, m_atoms.utf8_string, 8, text},
                      {m_atoms.password_hint, m_atoms.password_hint, 8,
                       std::make_shared<const std::string>("secret")}});
    }
    std::optional<std::string> read_clipboard_text() override {
        return m_reader->read_text(m_atoms.clipboard);
    }
    std::optional<std::string> read_primary_selection() override {
        return m_reader->read_text(m_atoms.primary);
    }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

private:
    bool serve(std::vector<x11::ServedTarget> targets) {
        // The server and its thread start with the first use of the clipboard,
        // so typing alone costs no second connection.
        if (!m_server) {
            Result<std::unique_ptr<x11::ClipboardServer>> server = x11::ClipboardServer::start();
            if (!server) return false;
            m_server = std::move(*server);
        }
        return m_server->serve(std::move(targets));
    }

    Display* m_display;
    x11::Atoms m_atoms;
    x11::Keyboard m_keyboard;
    std::unique_ptr<x11::ClipboardReader> m_reader;
    std::unique_ptr<x11::ClipboardServer> m_server;
};

}  // namespace

Result<std::unique_ptr<Desktop>> open_desktop() {
    Result<Display*> display = x11::open_display();
    if (!display) return std::unexpected(display.error());
    return std::unique_ptr<Desktop>(std::make_unique<X11Desktop>(*display));
}

}  // namespace orlato
