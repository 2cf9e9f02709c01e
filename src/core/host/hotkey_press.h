#pragma once
// How one key serves both as a toggle and as push-to-talk, and the two
// temporary hotkeys that exist only while a dictation runs.
//
// PressState: a press starts a dictation; if the key comes up within 350 ms
// it was a tap and the dictation goes on until the next press (Latched);
// held longer, the release stops it. Both edges arrive as events from the
// hotkeys (HostHandler::on_hotkey and on_hotkey_release), so nothing has to
// poll the key while it is held.
//
// TemporaryHotkeys: Escape (cancel) and Enter (finish and press Enter) are
// registered only while they are wanted, so that they keep their ordinary
// meaning the rest of the time; Enter is also paused around the moments when
// the program presses Enter itself, so that its own key reaches the window.
//
// Host thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/hotkeys.h"

namespace orlato {

using HostClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds k_hold_threshold{350};

enum class PressKind : std::uint8_t { None, Pressed, Latched };

// What the host does after a press of a user hotkey.
enum class PressStep : std::uint8_t { Start, Ignore, Stop };
// What the host does after the release of a user hotkey's key.
enum class ReleaseStep : std::uint8_t {
    Nothing,
    // A tap: the dictation goes on, and the session no longer counts the key
    // as held (set_key_held(false)).
    Latch,
    // A hold ended: push-to-talk stops the dictation.
    Stop,
};

class PressState {
public:
    PressKind kind() const { return m_kind; }

    // A press of a user hotkey with the entry's key.
    PressStep press(std::uint16_t key, HostClock::time_point now);
    // The release of a user hotkey with the entry's key; a release of any
    // other key than the one that started the dictation changes nothing.
    ReleaseStep release(std::uint16_t key, HostClock::time_point now);
    // A dictation started from the control pipe: the next press stops it.
    void latch() { m_kind = PressKind::Latched; }
    // A refused start, a cancel, an Enter finish or the end of a dictation.
    void clear() { m_kind = PressKind::None; }

private:
    PressKind m_kind = PressKind::None;
    HostClock::time_point m_at{};
    std::uint16_t m_pressed_key = 0;
};

// What decides whether the temporary hotkeys are wanted, recomputed after
// every start, stop, cancel and dictation change, and on the listening tick
// at most every 100 ms for the window in front.
struct TemporaryFacts {
    // A dictation is running or still finishing.
    bool dictation_active = false;
    // Some dictation is still finishing (typing its text).
    bool finishing = false;
    // The host is listening with a dictation in mode 0, 1 or 5.
    bool listening_for_text = false;
    // The target window (or its root) is in front, or keep_window is off.
    bool in_front = true;
};

class TemporaryHotkeys {
public:
    using LogSink = std::function<void(std::string_view)>;
    TemporaryHotkeys(GlobalHotkeys& hotkeys, LogSink log);

    void update(const TemporaryFacts& facts);
    void set_escape_wanted(bool wanted);
    void set_enter_wanted(bool wanted);
    void set_enter_paused(bool paused);
    // The user finished a dictation with Enter: further Enter presses are
    // swallowed until no dictation is finishing any more.
    void set_enter_finished() { m_enter_finished = true; }

    bool escape_registered() const { return m_escape_registered; }
    bool enter_registered() const { return m_enter_registered; }

private:
    void apply_enter();

    GlobalHotkeys& m_hotkeys;
    LogSink m_log;
    bool m_escape_registered = false;
    bool m_enter_wanted = false;
    bool m_enter_paused = false;
    bool m_enter_registered = false;
    bool m_enter_finished = false;
};

}  // namespace orlato
