// The caret tracker's thread with a lookup of the test's own: the host's
// bounded wait, results handed out once, requests made during a lookup, and
// where the lookup lives.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_name.h"
#include "platform/shared/caret_tracker_thread.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// A lookup that answers only when the test lets it, counting its calls and
// noting the threads it ran on.
class GatedLookup {
public:
    CaretLookupMaker maker() {
        return [this] {
            note("made on " + current_thread_name());
            return [this] { return look_up(); };
        };
    }

    void open_gate() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    bool wait_until_running(int calls) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_calls >= calls; });
    }

    std::vector<std::string> notes() {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }

private:
    CaretLookup look_up() {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_notes.push_back("lookup on " + current_thread_name());
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        return {CaretLookup::Kind::Caret, {m_calls, 0, m_calls + 1, 10}};
    }
    void note(std::string text) {
        std::lock_guard lock(m_mutex);
        m_notes.push_back(std::move(text));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_calls = 0;
    std::vector<std::string> m_notes;
};

TEST(CaretTrackerThread, WaitReturnsAtItsLimitWhileTheLookupHangs) {
    GatedLookup lookup;
    auto tracker = start_threaded_caret_tracker(lookup.maker());
    ASSERT_NE(tracker, nullptr);
    tracker->request();
    ASSERT_TRUE(lookup.wait_until_running(1));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(tracker->wait_result(5ms), std::nullopt);
    // Far above 5 ms, so that a loaded machine does not fail it, and far
    // below the lookup's hang, which lasts until the gate opens.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(tracker->take_result(), std::nullopt);

    lookup.open_gate();
    const std::optional<CaretLookup> found = tracker->wait_result(5s);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, CaretLookup::Kind::Caret);
    // Each result is handed out once.
    EXPECT_EQ(tracker->take_result(), std::nullopt);
    tracker.reset();
    EXPECT_EQ(lookup.notes(), (std::vector<std::string>{"made on orlato-caret", "lookup on orlato-caret"}));
}

TEST(CaretTrackerThread, RequestDuringALookupIsServedAfterItWithTheNewestResult) {
    GatedLookup lookup;
    auto tracker = start_threaded_caret_tracker(lookup.maker());
    ASSERT_NE(tracker, nullptr);
    tracker->request();
    ASSERT_TRUE(lookup.wait_until_running(1));
    tracker->request();
    tracker->request();
    lookup.open_gate();
    ASSERT_TRUE(lookup.wait_until_running(2));
    // The second lookup's result replaces the first's once it is in.
    std::optional<CaretLookup> newest;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto found = tracker->wait_result(50ms)) newest = found;
        if (newest && newest->rect.left == 2) break;
    }
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->rect.left, 2);
    tracker.reset();
    // Two requests during one lookup make one more lookup, not two.
    EXPECT_EQ(lookup.notes().size(), 3u);
}

TEST(CaretTrackerThread, DroppingTheTrackerDuringAHangingLookupLetsTheThreadEndByItself) {
    GatedLookup lookup;
    // Held by the tracker's thread for as long as it runs.
    auto held = std::make_shared<int>(0);
    auto tracker = start_threaded_caret_tracker([&lookup, held] { return lookup.maker()(); });
    ASSERT_NE(tracker, nullptr);
    tracker->request();
    ASSERT_TRUE(lookup.wait_until_running(1));

    // The host drops the tracker when the user stops; it must not wait for
    // another program to answer.
    const auto before = std::chrono::steady_clock::now();
    tracker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_GT(held.use_count(), 1) << "the thread still runs the lookup";

    lookup.open_gate();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (held.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(held.use_count(), 1) << "the thread did not end after its lookup";
}

// The indicator asks about every 133 ms; the tracker looks at most about
// four times a second, except for the first request, which the pill's first
// frame waits for, and a drop never waits for the next turn.
TEST(CaretTrackerThread, LookupsComeAQuarterSecondApartButTheFirstAtOnce) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Clock::time_point> lookups;
    auto tracker = start_threaded_caret_tracker([&]() -> CaretLookupFunction {
        return [&] {
            std::lock_guard lock(mutex);
            lookups.push_back(Clock::now());
            return CaretLookup{CaretLookup::Kind::Caret, {1, 2, 3, 4}};
        };
    });
    ASSERT_NE(tracker, nullptr);
    const auto asked = Clock::now();
    tracker->request();
    ASSERT_TRUE(tracker->wait_result(5s).has_value());
    tracker->request();
    ASSERT_TRUE(tracker->wait_result(5s).has_value());
    tracker->request();
    ASSERT_TRUE(tracker->wait_result(5s).has_value());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(lookups.size(), 3u);
        // Generous for a loaded machine, and still below the interval.
        EXPECT_LT(lookups[0] - asked, 200ms);
        EXPECT_GE(lookups[1] - lookups[0], 249ms);
        EXPECT_GE(lookups[2] - lookups[1], 249ms);
    }

    // A request waiting for its turn does not hold up the end.
    tracker->request();
    const auto dropped = Clock::now();
    tracker.reset();
    EXPECT_LT(Clock::now() - dropped, 200ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(lookups.size(), 3u) << "the waiting request is given up";
}

TEST(CaretTrackerThread, TrackerNeverAskedMakesNoLookup) {
    GatedLookup lookup;
    auto tracker = start_threaded_caret_tracker(lookup.maker());
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->wait_result(5ms), std::nullopt);
    tracker.reset();
    EXPECT_TRUE(lookup.notes().empty());
}

}  // namespace
}  // namespace orlato
