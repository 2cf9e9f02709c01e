#pragma once
// A scriptable desktop for the typing tests: windows with classes, threads
// and focus, keys held down, a clipboard with a sequence number (the fake is
// its own clipboard, so that Ctrl+C and Ctrl+V reach it), and a clock
// that only moves when somebody sleeps, so waits of hundreds of milliseconds
// take no time in tests. Everything that reaches a window is recorded as an
// event, and each window keeps the text typed into it (Backspace erases one
// code point), so a test can read what the user would see.
//
// Scripted changes run at a given time on the fake clock (`at`). Any thread;
// one lock guards everything, and scripted changes run under it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace orlato {

struct FakeWindow {
    WindowHandle root = k_no_window;  // k_no_window: the window is top-level
    std::uint64_t thread = 0;
    std::string class_name;
    std::string process_name;
};

struct FakeEvent {
    enum class Kind { Input, Messages, EditReplace, Chord };
    Kind kind = Kind::Input;
    WindowHandle window = k_no_window;  // where the keys or the text went
    std::vector<KeyEvent> keys;  // Input and Messages: the whole batch as given
    // Input and Messages, read from the batch: the Backspaces, the keys of
    // the text after them, and whether an Enter went with Shift held.
    std::size_t erase = 0;
    std::vector<KeyEvent> items;
    bool soft_breaks = false;
    std::string text;  // EditReplace: the text as given (UTF-8)
    Key chord_key = Key::C;
    std::vector<Key> released_modifiers;  // Input: modifiers let go first
    std::chrono::milliseconds at{0};      // time since the fake started
};

class FakeDesktop final : public Desktop, public WindowMessages, public Clipboard {
public:
    // The Windows number of the Unicode-text format; the fake keeps the text
    // in it as UTF-8.
    static constexpr std::uint32_t k_text_format = 13;
    // The Windows number of the dropped-file list; the fake keeps the path.
    static constexpr std::uint32_t k_file_format = 15;

    FakeDesktop();

    // --- scripting
    void add_window(WindowHandle window, FakeWindow info);
    void close_window(WindowHandle window);
    void set_foreground(WindowHandle window);
    void set_thread_focus(std::uint64_t thread, WindowHandle window);
    void press(Key key);
    void release(Key key);
    // False: the fake offers no window messages, as on X11.
    void set_types_by_messages(bool value);
    // While set, send_input fails with these facts.
    void fail_input(std::optional<InputFailure> failure);
    void refuse_messages(bool refuse);
    void refuse_edit_replace(bool refuse);
    // Runs the change when the fake clock reaches the time since the start.
    void at(std::chrono::milliseconds since_start, std::function<void(FakeDesktop&)> change);

    void set_clipboard(std::vector<ClipboardEntry> entries);
    void set_clipboard_text(std::string_view text);
    // Formats whose data cannot be read or put back (a snapshot of them
    // fails).
    void set_unreadable_format(std::uint32_t format);
    // While set, the clipboard cannot be opened.
    void lock_clipboard(bool locked);
    // What Ctrl+C in the window copies, arriving on the clipboard after the
    // delay; nothing means Ctrl+C copies nothing.
    void set_selection(WindowHandle window, std::optional<std::string> text);
    void set_copy_delay(std::chrono::milliseconds delay);
    // Another program takes the clipboard right after put_hidden_text.
    void set_clipboard_thief(std::optional<std::string> text);
    void set_primary(std::optional<std::string> text);

    // --- observing
    std::vector<FakeEvent> events() const;
    std::string text_of(WindowHandle window) const;
    std::vector<ClipboardEntry> clipboard_entries() const;
    std::optional<std::string> clipboard_text_now() const;
    int restores() const;
    // Key events that went out as synthetic input or messages (down and up
    // count one each), Backspaces included.
    std::size_t keystrokes() const;
    std::chrono::milliseconds elapsed() const;
    // Another Desktop that acts on this one, for code that opens its own.
    std::unique_ptr<Desktop> another_handle();

    // --- Desktop
    WindowHandle foreground_window() override;
    WindowHandle root_window(WindowHandle window) override;
    bool window_exists(WindowHandle window) override;
    std::uint64_t window_thread(WindowHandle window) override;
    WindowHandle thread_focus(std::uint64_t thread) override;
    std::string class_name(WindowHandle window) override;
    std::string process_name(WindowHandle window) override;
    bool key_down(Key key) override;
    InputResult send_input(const std::vector<KeyEvent>& events) override;
    // Offered unless set_types_by_messages(false): the fake stands for a
    // Windows desktop.
    WindowMessages* window_messages() override;
    void press_ctrl_chord(Key key) override;
    Clipboard& clipboard() override { return *this; }

    // --- WindowMessages
    bool type_by_messages(WindowHandle focus, const std::vector<KeyEvent>& events) override;
    bool replace_in_edit_control(WindowHandle focus, std::string_view text) override;
    std::chrono::steady_clock::time_point now() override;
    void sleep_for(std::chrono::milliseconds duration) override;

    // --- Clipboard
    std::optional<ClipboardSnapshot> take_snapshot() override;
    bool restore_snapshot(const ClipboardSnapshot& snapshot) override;
    std::uint64_t sequence() override;
    bool put_hidden_text(std::string_view utf8) override;
    Status put_plain_text(std::string_view utf8) override;
    // The path goes on the clipboard as the one entry of k_file_format.
    Status put_file(const std::filesystem::path& file) override;
    std::optional<std::string> read_text() override;
    std::optional<std::string> read_primary_selection() override;

private:
    struct Window {
        FakeWindow info;
        std::u16string text;
        std::optional<std::string> selection;
    };
    struct Change {
        std::chrono::steady_clock::time_point when;
        std::uint64_t order;
        std::function<void(FakeDesktop&)> change;
    };
    WindowHandle keyboard_window() const;
    // Carries out the batch on the window's text and the held keys; the
    // event records what it did.
    void apply_keys(WindowHandle window, FakeEvent& event);
    void record(FakeEvent event);
    void change_clipboard(std::vector<ClipboardEntry> entries);

    mutable std::recursive_mutex m_mutex;
    std::map<WindowHandle, Window> m_windows;
    std::map<std::uint64_t, WindowHandle> m_thread_focus;
    WindowHandle m_foreground = k_no_window;
    std::set<Key> m_keys;
    bool m_types_by_messages = true;
    std::optional<InputFailure> m_input_failure;
    bool m_refuse_messages = false;
    bool m_refuse_edit = false;
    std::vector<Change> m_changes;
    std::uint64_t m_change_order = 0;

    std::vector<ClipboardEntry> m_clipboard;
    std::uint64_t m_sequence = 1;
    std::set<std::uint32_t> m_unreadable;
    bool m_clipboard_locked = false;
    std::chrono::milliseconds m_copy_delay{0};
    std::optional<std::string> m_thief;
    std::optional<std::string> m_primary;
    int m_restores = 0;

    std::vector<FakeEvent> m_events;
    std::size_t m_keystrokes = 0;
    const std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_now;
};

}  // namespace orlato
