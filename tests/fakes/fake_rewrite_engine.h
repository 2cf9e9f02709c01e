#pragma once
// A scripted text model for the tests of cleanup, editing and the dictation
// session: the test says which pieces the next rewrites hand out and how they
// end, and reads back the requests and how often the engine was prepared.
// Any thread: sessions rewrite on their own threads while the test scripts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rewrite/rewrite_engine.h"

namespace orlato {

struct FakeRewriteScript {
    // Handed to on_text in order, each after `delay` (real time).
    std::vector<std::string> pieces;
    std::chrono::milliseconds delay{0};
    // How the rewrite ends after the pieces: success, or this error.
    std::optional<RewriteError> error;
    // Before the first piece, wait until release() or the cancel flag.
    bool hold = false;
};

// Scripts for the common cases: an answer in these pieces, and the same
// pieces followed by a failure.
inline FakeRewriteScript fake_answer(std::vector<std::string> pieces) {
    FakeRewriteScript script;
    script.pieces = std::move(pieces);
    return script;
}
inline FakeRewriteScript fake_failure(std::vector<std::string> pieces, RewriteError error) {
    FakeRewriteScript script = fake_answer(std::move(pieces));
    script.error = std::move(error);
    return script;
}

class FakeRewriteEngine final : public RewriteEngine {
public:
    RewriteStatus rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                          const RewriteSink& on_text) override;
    void prepare() override;

    // Scripts for the coming rewrites, used in order; the last one repeats.
    // Without any script a rewrite succeeds with no text.
    void add_script(FakeRewriteScript script);
    // Lets held rewrites go on.
    void release();

    std::vector<RewriteRequest> requests() const;
    int prepares() const;
    // Whether a rewrite is waiting in its hold now.
    bool holding() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<FakeRewriteScript> m_scripts;
    std::vector<RewriteRequest> m_requests;
    int m_prepares = 0;
    int m_holding = 0;
    bool m_released = false;
};

}  // namespace orlato
