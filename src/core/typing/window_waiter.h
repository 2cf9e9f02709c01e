#pragma once
// Text that waits for its window. When a dictation ends while some of its
// text is still held back for a target that is not in front (a modern app
// window, or any window on X11), a thread "orlato-waits-for-window" keeps
// that text and types it once the target comes to the front again, for at
// most 30 minutes. The user can switch back to the window after the dictation
// and still find the words there.
//
// The waiting thread outlives the dictation session and with it the session's
// Desktop, so it opens a Desktop of its own through a factory, on its own
// thread (an X11 connection is best used by the thread that opened it). The
// program passes its desktop session's open_desktop; tests pass a factory that
// hands out a fake.
//
// One WindowWaiter per process, owned by whoever owns the dictation state.
// start() may be called from any thread; the destructor stops the waiting
// threads (their texts are dropped) and joins them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/typing/key_items.h"
#include "core/typing/typing_target.h"
#include "platform/desktop.h"

namespace orlato {

// A text held back for a target that is not in front, with the characters
// to erase before it.
struct QueuedText {
    std::size_t erase = 0;
    std::string text;
    LineBreaks breaks = LineBreaks::Enter;

    bool operator==(const QueuedText&) const = default;
};

using DesktopFactory = std::function<Result<std::unique_ptr<Desktop>>()>;

class WindowWaiter {
public:
    static constexpr std::chrono::milliseconds k_poll_interval{50};
    static constexpr std::chrono::seconds k_time_limit{1800};

    explicit WindowWaiter(DesktopFactory factory);
    ~WindowWaiter();
    WindowWaiter(const WindowWaiter&) = delete;
    WindowWaiter& operator=(const WindowWaiter&) = delete;

    // Starts a waiting thread with the texts; false when it could not start
    // (the caller logs and drops the texts).
    bool start(const TypingTarget& target, std::vector<QueuedText> texts);

    // Waits until every waiting thread has ended by itself.
    void join_all();

private:
    struct Waiting {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void run(TypingTarget target, std::vector<QueuedText> texts, Waiting* self);
    void reap_finished();

    DesktopFactory m_factory;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::list<Waiting> m_waiting;
};

// Types the text into the window in front with synthetic input, in one
// batch: key-ups for held modifiers, the Backspaces, then the keys of the
// text. Errors are of the Injection kind.
Status send_text(Desktop& desktop, std::size_t erase, std::string_view text, LineBreaks breaks);

}  // namespace orlato
