#include "core/typing/window_waiter.h"

#include <system_error>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/typing/key_items.h"

namespace orlato {

Status send_text(Desktop& desktop, std::size_t erase, std::string_view text, LineBreaks breaks) {
    const std::vector<KeyEvent> batch = typing_batch(desktop, erase, text, breaks);
    if (batch.empty()) return {};
    const InputResult sent = desktop.send_input(batch);
    if (!sent) return fail(input_failure_text(sent.error()), ErrorKind::Injection);
    return {};
}

WindowWaiter::WindowWaiter(DesktopFactory factory) : m_factory(std::move(factory)) {}

WindowWaiter::~WindowWaiter() {
    m_stopping = true;
    join_all();
}

bool WindowWaiter::start(const TypingTarget& target, std::vector<QueuedText> texts) {
    std::lock_guard lock(m_mutex);
    reap_finished();
    if (m_stopping) return false;
    Waiting& waiting = m_waiting.emplace_back();
    try {
        waiting.thread = std::thread(
            [this, target, texts = std::move(texts), self = &waiting]() mutable { run(target, std::move(texts), self); });
    } catch (const std::system_error& e) {
        log(std::string("starting the thread that waits for a window failed: ") + e.what());
        m_waiting.pop_back();
        return false;
    }
    return true;
}

void WindowWaiter::join_all() {
    // Threads are joined outside the lock, so that a waiting thread that is
    // about to end is never blocked by the one that joins it.
    std::list<Waiting> joining;
    {
        std::lock_guard lock(m_mutex);
        joining.splice(joining.end(), m_waiting);
    }
    for (Waiting& waiting : joining) {
        if (waiting.thread.joinable()) waiting.thread.join();
    }
}

void WindowWaiter::reap_finished() {
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->done) {
            if (it->thread.joinable()) it->thread.join();
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
}

void WindowWaiter::run(TypingTarget target, std::vector<QueuedText> texts, Waiting* self) {
    set_current_thread_name("orlato-waits-for-window");
    Result<std::unique_ptr<Desktop>> opened = fail("there is no desktop to type into");
    if (m_factory) opened = m_factory();
    if (!opened || !*opened) {
        log("the text that waits for its window could not be kept: " +
            (opened ? std::string("there is no desktop to type into") : opened.error().text));
        self->done = true;
        return;
    }
    Desktop& desktop = **opened;
    const auto started = desktop.now();
    while (!m_stopping && desktop.window_exists(target.focus) && desktop.window_exists(target.root) &&
           desktop.now() - started < k_time_limit) {
        if (target_in_front(desktop, target)) {
            for (const QueuedText& queued : texts) {
                Status typed = send_text(desktop, queued.erase, queued.text, queued.breaks);
                if (!typed) {
                    log("typing what waited for its window: " + typed.error().text);
                    break;
                }
            }
            self->done = true;
            return;
        }
        desktop.sleep_for(k_poll_interval);
    }
    log("the text that waited for its window was dropped");
    self->done = true;
}

}  // namespace orlato
