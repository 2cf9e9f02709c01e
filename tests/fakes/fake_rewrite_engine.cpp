#include "fakes/fake_rewrite_engine.h"

#include <thread>

namespace orlato {

RewriteStatus FakeRewriteEngine::rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                                         const RewriteSink& on_text) {
    FakeRewriteScript script;
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back(request);
        if (!m_scripts.empty()) {
            script = m_scripts.front();
            if (m_scripts.size() > 1) m_scripts.pop_front();
        }
        if (script.hold) {
            ++m_holding;
            m_changed.notify_all();
            // The cancel flag is not a condition variable: look at it often.
            while (!m_released && !cancel.load()) m_changed.wait_for(lock, std::chrono::milliseconds(5));
            --m_holding;
            m_changed.notify_all();
        }
    }
    for (const std::string& piece : script.pieces) {
        if (cancel.load()) return {};
        if (script.delay.count() > 0) std::this_thread::sleep_for(script.delay);
        on_text(piece);
    }
    if (script.error) return std::unexpected(*script.error);
    return {};
}

void FakeRewriteEngine::prepare() {
    std::lock_guard lock(m_mutex);
    ++m_prepares;
}

void FakeRewriteEngine::add_script(FakeRewriteScript script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

void FakeRewriteEngine::release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

std::vector<RewriteRequest> FakeRewriteEngine::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeRewriteEngine::prepares() const {
    std::lock_guard lock(m_mutex);
    return m_prepares;
}

bool FakeRewriteEngine::holding() const {
    std::lock_guard lock(m_mutex);
    return m_holding > 0;
}

}  // namespace orlato
