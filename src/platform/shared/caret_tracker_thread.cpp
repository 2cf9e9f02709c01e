#include "platform/shared/caret_tracker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"

namespace orlato {

namespace {

constexpr std::chrono::milliseconds k_least_lookup_interval{250};

// What the tracker and its thread share. The thread holds it too, so that
// a thread let go in the middle of a lookup still has it when it returns.
struct TrackerState {
    explicit TrackerState(CaretLookupMaker maker) : make_lookup(std::move(maker)) {}
    CaretLookupMaker make_lookup;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    bool requested = false;
    bool stop = false;
    bool looking = false;
    std::optional<CaretLookup> result;
};

void run_tracker(const std::shared_ptr<TrackerState>& state) {
    set_current_thread_name("orlato-caret");
    CaretLookupFunction lookup;
    std::optional<std::chrono::steady_clock::time_point> last_lookup;
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->requested || state->stop; });
            // Each lookup asks the X server and the focused program a dozen
            // questions, waking both; a caret followed four times a second
            // looks no different to a person, so a request that comes
            // sooner waits for its turn. The first one goes at once.
            if (last_lookup)
                state->wake.wait_until(lock, *last_lookup + k_least_lookup_interval, [&] { return state->stop; });
            if (state->stop) break;
            state->requested = false;
            state->looking = true;
        }
        last_lookup = std::chrono::steady_clock::now();
        // The lookup is made on first use, so that a tracker that is never
        // asked costs no connection.
        if (!lookup) lookup = state->make_lookup();
        const CaretLookup found = lookup();
        {
            std::lock_guard lock(state->mutex);
            state->looking = false;
            state->result = found;
            if (state->stop) break;
        }
        state->done.notify_all();
    }
    lookup = nullptr;
}

class ThreadedCaretTracker final : public CaretTracker {
public:
    explicit ThreadedCaretTracker(CaretLookupMaker make_lookup)
        : m_state(std::make_shared<TrackerState>(std::move(make_lookup))) {}

    ~ThreadedCaretTracker() override {
        bool looking = false;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stop = true;
            looking = m_state->looking;
        }
        m_state->wake.notify_all();
        if (!m_thread.joinable()) return;
        // A lookup waits on another program, for up to its time limits; the
        // host thread that drops the tracker must not wait with it. The
        // thread ends by itself once the lookup returns.
        if (looking)
            m_thread.detach();
        else
            m_thread.join();
    }

    bool start() {
        try {
            m_thread = std::thread([state = m_state] { run_tracker(state); });
        } catch (const std::system_error& e) {
            log(std::string("starting the caret tracker failed: ") + e.what());
            return false;
        }
        return true;
    }

    void request() override {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->requested = true;
        }
        m_state->wake.notify_all();
    }

    std::optional<CaretLookup> take_result() override {
        std::lock_guard lock(m_state->mutex);
        return std::exchange(m_state->result, std::nullopt);
    }

    std::optional<CaretLookup> wait_result(std::chrono::milliseconds limit) override {
        std::unique_lock lock(m_state->mutex);
        m_state->done.wait_for(lock, limit, [&] { return m_state->result.has_value(); });
        return std::exchange(m_state->result, std::nullopt);
    }

private:
    std::shared_ptr<TrackerState> m_state;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<CaretTracker> start_threaded_caret_tracker(CaretLookupMaker make_lookup) {
    auto tracker = std::make_unique<ThreadedCaretTracker>(std::move(make_lookup));
    if (!tracker->start()) return nullptr;
    return tracker;
}

}  // namespace orlato
