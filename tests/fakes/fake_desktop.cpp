/*
 * Simulates a desktop in memory: windows with text fields, held keys, a clipboard and a clock that
 * moves only in sleep_for. Input is applied to the text of the window that has the keyboard and is
 * also recorded as a FakeEvent with its time, so tests can check both the result and the way it
 * came about. Changes planned with at() or by a delayed copy wait in m_changes until sleep_for
 * reaches their time. All of it is guarded by m_mutex, which one thread must be able to lock
 * repeatedly, since methods and planned changes call locking methods while it is held.
 */
#include "fakes/fake_desktop.h"

#include <algorithm>

#include "base/unicode.h"

namespace orlato {

namespace {

// Forwards every call to a FakeDesktop that outlives it.
class FakeDesktopHandle final : public Desktop {
public:
    explicit FakeDesktopHandle(FakeDesktop& fake) : m_fake(fake) {}
    WindowHandle foreground_window() override { return m_fake.foreground_window(); }
    WindowHandle root_window(WindowHandle w) override { return m_fake.root_window(w); }
    bool window_exists(WindowHandle w) override { return m_fake.window_exists(w); }
    std::uint64_t window_thread(WindowHandle w) override { return m_fake.window_thread(w); }
    WindowHandle thread_focus(std::uint64_t t) override { return m_fake.thread_focus(t); }
    std::string class_name(WindowHandle w) override { return m_fake.class_name(w); }
    std::string process_name(WindowHandle w) override { return m_fake.process_name(w); }
    bool key_down(Key key) override { return m_fake.key_down(key); }
    InputResult send_input(const std::vector<KeyEvent>& events) override { return m_fake.send_input(events); }
    WindowMessages* window_messages() override { return m_fake.window_messages(); }
    void press_ctrl_chord(Key key) override { m_fake.press_ctrl_chord(key); }
    // The fake is its own clipboard, so all handles share one clipboard and one sequence number.
    Clipboard& clipboard() override { return m_fake; }
    std::chrono::steady_clock::time_point now() override { return m_fake.now(); }
    void sleep_for(std::chrono::milliseconds d) override { m_fake.sleep_for(d); }

private:
    FakeDesktop& m_fake;
};

FakeEvent make_event(FakeEvent::Kind kind, WindowHandle window) {
    FakeEvent event;
    event.kind = kind;
    event.window = window;
    return event;
}

// Down and up count one each; a Character is one key down and up.
std::size_t keystrokes_of(const KeyEvent& key) {
    switch (key.kind) {
        // Nine Backspaces in one Press count as 2 * 9 = 18 keystrokes.
        case KeyEvent::Kind::Press: return 2 * key.times;
        case KeyEvent::Kind::Character: return 2;
        case KeyEvent::Kind::Down:
        case KeyEvent::Kind::Up: break;
    }
    return 1;
}

// The fake's text field erases one code point per Backspace.
void erase_one(std::u16string& text) {
    if (text.empty()) return;
    // A code point above U+FFFF takes two UTF-16 units, a high and then a low surrogate. Both go
    // together: "a😀" has three units and becomes "a", not "a" with half a character. A low
    // surrogate without its partner is removed alone.
    const bool pair = text.size() >= 2 && text.back() >= 0xDC00 && text.back() <= 0xDFFF &&
                      text[text.size() - 2] >= 0xD800 && text[text.size() - 2] <= 0xDBFF;
    text.resize(text.size() - (pair ? 2 : 1));
}

}  // namespace

// The clock starts at an arbitrary point well away from the epoch, as a real
// steady clock does.
FakeDesktop::FakeDesktop()
    : m_start(std::chrono::steady_clock::time_point(std::chrono::hours(1000))), m_now(m_start) {}

void FakeDesktop::add_window(WindowHandle window, FakeWindow info) {
    std::lock_guard lock(m_mutex);
    // Replaces only the info: a window added a second time keeps its text and selection.
    m_windows[window].info = std::move(info);
}

void FakeDesktop::close_window(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    // m_thread_focus may still name the closed window. thread_focus and keyboard_window therefore
    // check that the window exists before they answer with it.
    m_windows.erase(window);
    if (m_foreground == window) m_foreground = k_no_window;
}

void FakeDesktop::set_foreground(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    m_foreground = window;
}

void FakeDesktop::set_thread_focus(std::uint64_t thread, WindowHandle window) {
    std::lock_guard lock(m_mutex);
    m_thread_focus[thread] = window;
}

void FakeDesktop::press(Key key) {
    std::lock_guard lock(m_mutex);
    m_keys.insert(key);
}

void FakeDesktop::release(Key key) {
    std::lock_guard lock(m_mutex);
    m_keys.erase(key);
}

void FakeDesktop::set_types_by_messages(bool value) {
    std::lock_guard lock(m_mutex);
    m_types_by_messages = value;
}

// The failure holds for every send_input until nullopt is passed.
void FakeDesktop::fail_input(std::optional<InputFailure> failure) {
    std::lock_guard lock(m_mutex);
    m_input_failure = std::move(failure);
}

void FakeDesktop::refuse_messages(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuse_messages = refuse;
}

void FakeDesktop::refuse_edit_replace(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuse_edit = refuse;
}

// The time counts from the start of the clock, not from now. The change runs inside sleep_for, so
// one planned for a moment already past waits for the next sleep. The order number keeps changes
// planned for the same moment in the order they were added.
void FakeDesktop::at(std::chrono::milliseconds since_start, std::function<void(FakeDesktop&)> change) {
    std::lock_guard lock(m_mutex);
    m_changes.push_back({m_start + since_start, m_change_order++, std::move(change)});
}

// Takes no lock of its own; callers hold m_mutex. The sequence number goes up even when the new
// entries equal the old ones, so any write can be noticed by comparing numbers.
void FakeDesktop::change_clipboard(std::vector<ClipboardEntry> entries) {
    m_clipboard = std::move(entries);
    ++m_sequence;
}

void FakeDesktop::set_clipboard(std::vector<ClipboardEntry> entries) {
    std::lock_guard lock(m_mutex);
    change_clipboard(std::move(entries));
}

void FakeDesktop::set_clipboard_text(std::string_view text) {
    set_clipboard({{k_text_format, std::string(text)}});
}

void FakeDesktop::set_unreadable_format(std::uint32_t format) {
    std::lock_guard lock(m_mutex);
    m_unreadable.insert(format);
}

void FakeDesktop::lock_clipboard(bool locked) {
    std::lock_guard lock(m_mutex);
    m_clipboard_locked = locked;
}

void FakeDesktop::set_selection(WindowHandle window, std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    // Creates the window if it is not there yet, after which window_exists is true for it.
    m_windows[window].selection = std::move(text);
}

void FakeDesktop::set_copy_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    m_copy_delay = delay;
}

void FakeDesktop::set_clipboard_thief(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_thief = std::move(text);
}

void FakeDesktop::set_primary(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_primary = std::move(text);
}

std::vector<FakeEvent> FakeDesktop::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::string FakeDesktop::text_of(WindowHandle window) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? std::string() : utf16_to_utf8(it->second.text);
}

std::vector<ClipboardEntry> FakeDesktop::clipboard_entries() const {
    std::lock_guard lock(m_mutex);
    return m_clipboard;
}

std::optional<std::string> FakeDesktop::clipboard_text_now() const {
    std::lock_guard lock(m_mutex);
    for (const ClipboardEntry& entry : m_clipboard) {
        if (entry.format == k_text_format) return entry.bytes;
    }
    return std::nullopt;
}

int FakeDesktop::restores() const {
    std::lock_guard lock(m_mutex);
    return m_restores;
}

std::size_t FakeDesktop::keystrokes() const {
    std::lock_guard lock(m_mutex);
    return m_keystrokes;
}

std::chrono::milliseconds FakeDesktop::elapsed() const {
    std::lock_guard lock(m_mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
}

std::unique_ptr<Desktop> FakeDesktop::another_handle() { return std::make_unique<FakeDesktopHandle>(*this); }

WindowHandle FakeDesktop::foreground_window() {
    std::lock_guard lock(m_mutex);
    return m_foreground;
}

WindowHandle FakeDesktop::root_window(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(window);
    if (it == m_windows.end()) return k_no_window;
    // A window without a root set is its own root.
    return it->second.info.root == k_no_window ? window : it->second.info.root;
}

bool FakeDesktop::window_exists(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    return m_windows.contains(window);
}

std::uint64_t FakeDesktop::window_thread(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? 0 : it->second.info.thread;
}

WindowHandle FakeDesktop::thread_focus(std::uint64_t thread) {
    std::lock_guard lock(m_mutex);
    const auto it = m_thread_focus.find(thread);
    // A focus window that has been closed counts as no focus.
    if (it == m_thread_focus.end() || !m_windows.contains(it->second)) return k_no_window;
    return it->second;
}

std::string FakeDesktop::class_name(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? std::string() : it->second.info.class_name;
}

std::string FakeDesktop::process_name(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? std::string() : it->second.info.process_name;
}

bool FakeDesktop::key_down(Key key) {
    std::lock_guard lock(m_mutex);
    return m_keys.contains(key);
}

// Where typed keys go: the focus window of the foreground window's thread, or the foreground
// window itself when that thread has no living focus window. Returns k_no_window when the
// foreground window is unset or unknown. The caller holds m_mutex.
WindowHandle FakeDesktop::keyboard_window() const {
    if (m_foreground == k_no_window) return k_no_window;
    const auto window = m_windows.find(m_foreground);
    if (window == m_windows.end()) return k_no_window;
    const auto focus = m_thread_focus.find(window->second.info.thread);
    if (focus != m_thread_focus.end() && m_windows.contains(focus->second)) return focus->second;
    return m_foreground;
}

// Plays the keys into the window's text and sorts them into the event's summary: erased count,
// typed items and released modifiers. With an unknown window the summary and the keystroke count
// are still filled in, but no text changes. The caller holds m_mutex.
void FakeDesktop::apply_keys(WindowHandle window, FakeEvent& event) {
    const auto it = m_windows.find(window);
    std::u16string* text = it == m_windows.end() ? nullptr : &it->second.text;
    bool shift = false;
    for (const KeyEvent& key : event.keys) {
        m_keystrokes += keystrokes_of(key);
        if (key.kind == KeyEvent::Kind::Up && key.key != Key::Shift) {
            // An Up lets go of a key the user holds. It is listed as released only if the key was
            // in m_keys, and key_down reports it as up from then on.
            if (m_keys.erase(key.key) > 0) event.released_modifiers.push_back(key.key);
            continue;
        }
        if (key.kind == KeyEvent::Kind::Down || key.kind == KeyEvent::Kind::Up) {
            // Shift around a line break is tracked only within this batch; m_keys is left alone,
            // so key_down does not see it.
            shift = key.kind == KeyEvent::Kind::Down;
            continue;
        }
        if (key.kind == KeyEvent::Kind::Press && key.key == Key::Backspace) {
            // Counts the Backspaces asked for, even when the text runs out first: five on "abc"
            // leave an empty text and add 5 to erase.
            event.erase += key.times;
            for (std::size_t i = 0; i < key.times && text != nullptr && !text->empty(); ++i) erase_one(*text);
            continue;
        }
        event.items.push_back(key);
        // Enter with Shift still adds a line break below; only this flag tells a soft break from a
        // plain one.
        if (key.kind == KeyEvent::Kind::Press && key.key == Key::Enter && shift) event.soft_breaks = true;
        if (text == nullptr) continue;
        if (key.kind == KeyEvent::Kind::Character) {
            *text += utf8_to_utf16(utf32_to_utf8(std::u32string(1, key.code_point)));
        } else if (key.key == Key::Enter) {
            text->push_back(u'\n');
        } else if (key.key == Key::Tab) {
            text->push_back(u'\t');
        }
    }
}

// Stamps the event with the simulated time since the start, which equals elapsed() at that moment.
void FakeDesktop::record(FakeEvent event) {
    event.at = std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
    m_events.push_back(std::move(event));
}

InputResult FakeDesktop::send_input(const std::vector<KeyEvent>& events) {
    std::lock_guard lock(m_mutex);
    // Refused input leaves no trace: no event, no keystrokes and no change of text.
    if (m_input_failure) return std::unexpected(*m_input_failure);
    FakeEvent event = make_event(FakeEvent::Kind::Input, keyboard_window());
    event.keys = events;
    apply_keys(event.window, event);
    record(std::move(event));
    return {};
}

WindowMessages* FakeDesktop::window_messages() {
    std::lock_guard lock(m_mutex);
    // Null tells the caller that this desktop offers no typing by messages, so it has to use
    // another way.
    return m_types_by_messages ? static_cast<WindowMessages*>(this) : nullptr;
}

bool FakeDesktop::type_by_messages(WindowHandle focus, const std::vector<KeyEvent>& events) {
    std::lock_guard lock(m_mutex);
    // The window is named by the caller and need not have the keyboard. A refusal changes and
    // records nothing, so a test sees only the events of the way that was used in the end.
    if (m_refuse_messages || !m_windows.contains(focus)) return false;
    FakeEvent event = make_event(FakeEvent::Kind::Messages, focus);
    event.keys = events;
    apply_keys(focus, event);
    record(std::move(event));
    return true;
}

bool FakeDesktop::replace_in_edit_control(WindowHandle focus, std::string_view text) {
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(focus);
    if (m_refuse_edit || it == m_windows.end()) return false;
    // An edit control keeps CR LF line breaks, as the Windows one does.
    it->second.text += utf16_with_crlf(text);
    // The selection is a string kept apart from the text, so the new text is added at the end and
    // the selection is merely dropped.
    it->second.selection.reset();
    FakeEvent event = make_event(FakeEvent::Kind::EditReplace, focus);
    // The event keeps the text as it was passed, before its line breaks are converted.
    event.text = std::string(text);
    record(std::move(event));
    return true;
}

void FakeDesktop::press_ctrl_chord(Key key) {
    std::lock_guard lock(m_mutex);
    const WindowHandle window = keyboard_window();
    FakeEvent event = make_event(FakeEvent::Kind::Chord, window);
    event.chord_key = key;
    // Recorded before the window is looked up, so a chord pressed with no window in front still
    // shows up in events().
    record(std::move(event));
    const auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    // Without a selection, Ctrl+C leaves the clipboard and its sequence number unchanged, which is
    // how a caller can tell that nothing was copied.
    if (key == Key::C && it->second.selection) {
        const std::string copied = *it->second.selection;
        if (m_copy_delay.count() == 0) {
            change_clipboard({{k_text_format, copied}});
        } else {
            // The text is captured by value, since the selection may change or its window close
            // before the copy arrives. Pressed at 100 ms with a delay of 80 ms, it reaches the
            // clipboard at 180 ms: a sleep of 50 ms is too short, a second one passes it.
            m_changes.push_back({m_now + m_copy_delay, m_change_order++,
                                 [copied](FakeDesktop& fake) { fake.change_clipboard({{k_text_format, copied}}); }});
        }
    } else if (key == Key::V) {
        // clipboard_text_now locks m_mutex again on this thread. A clipboard without text pastes
        // nothing, but the selection is dropped all the same.
        if (const std::optional<std::string> text = clipboard_text_now()) it->second.text += utf8_to_utf16(*text);
        it->second.selection.reset();
    }
}

std::optional<ClipboardSnapshot> FakeDesktop::take_snapshot() {
    std::lock_guard lock(m_mutex);
    if (m_clipboard_locked) return std::nullopt;
    ClipboardSnapshot snapshot;
    for (const ClipboardEntry& entry : m_clipboard) {
        // All or nothing: one unreadable entry, or one the snapshot does not accept, gives no
        // snapshot at all, so a restore cannot silently lose a format.
        if (m_unreadable.contains(entry.format)) return std::nullopt;
        if (!snapshot.add(entry)) return std::nullopt;
    }
    return snapshot;
}

bool FakeDesktop::restore_snapshot(const ClipboardSnapshot& snapshot) {
    std::lock_guard lock(m_mutex);
    if (m_clipboard_locked) return false;
    // Restoring is a write like any other: the sequence number goes up and does not return to its
    // value at the snapshot.
    change_clipboard(snapshot.entries());
    ++m_restores;
    return true;
}

std::uint64_t FakeDesktop::sequence() {
    std::lock_guard lock(m_mutex);
    return m_sequence;
}

bool FakeDesktop::put_hidden_text(std::string_view utf8) {
    std::lock_guard lock(m_mutex);
    if (m_clipboard_locked) return false;
    change_clipboard({{k_text_format, std::string(utf8)}});
    // Plays another program that writes right after us. The call still returns true, but the
    // clipboard holds the other text and the sequence number has risen by two, say from 5 to 7.
    if (m_thief) change_clipboard({{k_text_format, *m_thief}});
    return true;
}

Status FakeDesktop::put_plain_text(std::string_view utf8) {
    std::lock_guard lock(m_mutex);
    if (m_clipboard_locked) return fail("the clipboard is locked");
    change_clipboard({{k_text_format, std::string(utf8)}});
    return {};
}

Status FakeDesktop::put_file(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    if (m_clipboard_locked) return fail("the clipboard is locked");
    change_clipboard({{k_file_format, file.string()}});
    return {};
}

std::optional<std::string> FakeDesktop::read_text() {
    std::lock_guard lock(m_mutex);
    // A locked clipboard and one without text give the same answer, nullopt.
    if (m_clipboard_locked) return std::nullopt;
    return clipboard_text_now();
}

std::optional<std::string> FakeDesktop::read_primary_selection() {
    std::lock_guard lock(m_mutex);
    // Kept apart from the clipboard, so lock_clipboard does not affect it.
    return m_primary;
}

std::chrono::steady_clock::time_point FakeDesktop::now() {
    std::lock_guard lock(m_mutex);
    return m_now;
}

// Moves the clock without really waiting and runs the changes that fall due on the way, each at
// its own time. From 0, with changes at 30 and 10 ms, a sleep of 50 ms runs the one at 10, then
// the one at 30, and ends at 50.
void FakeDesktop::sleep_for(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_mutex);
    // A negative duration counts as zero, so the clock does not go back; changes already due still
    // run.
    const auto until = m_now + std::max(duration, std::chrono::milliseconds(0));
    for (;;) {
        // Searches afresh in every round for the earliest change, because the one just run may
        // have planned more, and those can fall within the same sleep.
        auto next = m_changes.end();
        for (auto it = m_changes.begin(); it != m_changes.end(); ++it) {
            if (it->when <= until &&
                (next == m_changes.end() || it->when < next->when ||
                 (it->when == next->when && it->order < next->order))) {
                next = it;
            }
        }
        if (next == m_changes.end()) break;
        // Taken out of the list before it runs: the change may add to m_changes, which could
        // invalidate the iterator, and it must not be found a second time.
        Change change = std::move(*next);
        m_changes.erase(next);
        // An overdue change runs at the present time instead of turning the clock back.
        m_now = std::max(m_now, change.when);
        change.change(*this);
    }
    m_now = until;
}

}  // namespace orlato
