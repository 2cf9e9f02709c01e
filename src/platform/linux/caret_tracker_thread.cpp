#include "platform/linux/caret_tracker_thread.h"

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

class ThreadedCaretTracker final : public CaretTracker {
public:
    explicit ThreadedCaretTracker(CaretLookupMaker make_lookup) : m_make_lookup(std::move(make_lookup)) {}

    ~ThreadedCaretTracker() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    bool start() {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            log(std::string("starting the caret tracker failed: ") + e.what());
            return false;
        }
        return true;
    }

    void request() override {
        {
            std::lock_guard lock(m_mutex);
            m_requested = true;
        }
        m_wake.notify_all();
    }

    std::optional<CaretLookup> take_result() override {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_result, std::nullopt);
    }

    std::optional<CaretLookup> wait_result(std::chrono::milliseconds limit) override {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, limit, [&] { return m_result.has_value(); });
        return std::exchange(m_result, std::nullopt);
    }

private:
    void run() {
        set_current_thread_name("orlato-caret");
        CaretLookupFunction lookup;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_requested || m_stop; });
                if (m_stop) break;
                m_requested = false;
            }
            // The lookup is made on first use, so that a tracker that is never
            // asked costs no connection.
            if (!lookup) lookup = m_make_lookup();
            const CaretLookup found = lookup();
            {
                std::lock_guard lock(m_mutex);
                m_result = found;
            }
            m_done.notify_all();
        }
        lookup = nullptr;
    }

    CaretLookupMaker m_make_lookup;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_requested = false;
    bool m_stop = false;
    std::optional<CaretLookup> m_result;
};

}  // namespace

std::unique_ptr<CaretTracker> start_threaded_caret_tracker(CaretLookupMaker make_lookup) {
    auto tracker = std::make_unique<ThreadedCaretTracker>(std::move(make_lookup));
    if (!tracker->start()) return nullptr;
    return tracker;
}

}  // namespace orlato
