#include "core/host/host_work.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.h"

namespace orlato {
namespace {

// The loop's side of the queue: counts the Work messages and lets the test,
// as the host thread, wait for the next one.
struct Loop {
    // Posts come from several threads, so the count is changed under the lock.
    void wake() {
        std::lock_guard lock(mutex);
        ++wakes;
        changed.notify_all();
    }
    // Waits until the queue has woken the loop more often than `seen`.
    bool wait_beyond(int seen) {
        std::unique_lock lock(mutex);
        // Comparing counts instead of waiting for a signal means an early wake-up is not lost:
        // with seen at 3 and wakes already at 4, this returns at once.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > seen; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return wakes;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
};

// The queue's wake-up refers to the loop, so the Loop must be declared before the queue and
// outlive it.
std::shared_ptr<HostWork> queue_for(Loop& loop) {
    return std::make_shared<HostWork>([&loop] { loop.wake(); });
}

TEST(HostWork, PostsFromSeveralThreadsRunOnTheHostThreadInEachPostersOrderAfterOneWakeUp) {
    constexpr int k_posters = 4;
    constexpr int k_each = 500;
    Loop loop;
    auto work = queue_for(loop);
    const std::thread::id host = std::this_thread::get_id();
    // Neither this nor off_thread has a lock: the closures that change them are expected to run on
    // the host thread, inside run().
    std::vector<std::vector<int>> seen(k_posters);
    int off_thread = 0;

    std::vector<std::thread> posters;
    for (int poster = 0; poster < k_posters; ++poster)
        posters.emplace_back([&, poster] {
            set_current_thread_name("orlato-test-poster");
            for (int n = 0; n < k_each; ++n)
                work->post([&, poster, n] {
                    if (std::this_thread::get_id() != host) ++off_thread;
                    seen[poster].push_back(n);
                });
        });
    for (std::thread& poster : posters) poster.join();
    // All 2000 posts (4 times 500) are made before the first run(), so only the very first finds
    // the queue empty.
    EXPECT_EQ(loop.count(), 1) << "a burst before the loop looks wakes it once";

    work->run();
    std::vector<int> in_order(k_each);
    for (int n = 0; n < k_each; ++n) in_order[n] = n;
    for (int poster = 0; poster < k_posters; ++poster) EXPECT_EQ(seen[poster], in_order) << poster;
    EXPECT_EQ(off_thread, 0);
}

TEST(HostWork, WorkPostedWhileTheHostDrainsIsNeitherLostNorOvertaken) {
    Loop loop;
    auto work = queue_for(loop);
    std::vector<int> ran;
    bool finished = false;
    // One poster races the host's drains; every closure must run once, in
    // the order posted, and the last one ends the host's waiting.
    std::thread poster([&] {
        set_current_thread_name("orlato-test-poster");
        for (int n = 0; n < 2000; ++n) work->post([&ran, n] { ran.push_back(n); });
        work->post([&finished] { finished = true; });
    });
    int seen = 0;
    while (!finished) {
        if (!loop.wait_beyond(seen)) {
            ADD_FAILURE() << "a post into an empty queue always wakes the loop";
            break;
        }
        // The count is read before run(). A wake-up during the drain then exceeds `seen`, and the
        // next wait returns at once; read afterwards, it would be swallowed and its closure left
        // until the wait timed out.
        seen = loop.count();
        work->run();
    }
    // Reached after the break as well, since a thread must be joined before its object is
    // destroyed.
    poster.join();
    ASSERT_EQ(ran.size(), 2000u);
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(ran[static_cast<std::size_t>(n)], n);
}

TEST(HostWork, AClosurePostedByAClosureRunsOnTheNextWakeUp) {
    Loop loop;
    auto work = queue_for(loop);
    std::vector<std::string> ran;
    work->post([&] {
        ran.push_back("first");
        work->post([&] { ran.push_back("posted while draining"); });
    });
    work->post([&] { ran.push_back("second"); });
    work->run();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // The first post woke the loop, and so did the one made during the drain, because the batch
    // had already been taken out. The post of "second" joined a waiting closure and woke nothing.
    EXPECT_EQ(loop.count(), 2);
    work->run();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted while draining"}));
}

TEST(HostWork, NothingRunsOrWakesAfterCloseAndWhatWaitedIsReleased) {
    Loop loop;
    auto work = queue_for(loop);
    int ran = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    // Moving `held` in leaves the closure as the sole owner, so `watched` expires exactly when the
    // queue destroys it.
    work->post([&ran, held = std::move(held)] { ++ran; });
    work->close();
    EXPECT_TRUE(watched.expired()) << "a closure's captures go with the queue";
    std::thread late([&] {
        set_current_thread_name("orlato-test-late");
        // A post to a closed queue is dropped quietly: it neither runs nor wakes the loop.
        work->post([&ran] { ++ran; });
    });
    late.join();
    work->run();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.count(), 1) << "only the post before the close woke the loop";

    // A closure that ends the host: what follows it in the batch is dropped.
    Loop other;
    auto ending = queue_for(other);
    std::vector<int> order;
    ending->post([&] {
        order.push_back(1);
        ending->close();
    });
    ending->post([&] { order.push_back(2); });
    ending->run();
    EXPECT_EQ(order, std::vector<int>{1});
}

TEST(HostWork, ACoalescedPosterQueuesOneDrainUntilItRuns) {
    Loop loop;
    auto work = queue_for(loop);
    int drains = 0;
    // Declared before it is assigned because the drain calls it through this variable, which must
    // therefore outlive the queued drains.
    std::function<void()> notify;
    notify = coalesce(work, [&] {
        ++drains;
        // A worker that reports again while the drain runs: the drain may
        // have missed it, so a new one is queued.
        if (drains == 1) notify();
    });
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            set_current_thread_name("orlato-test-notify");
            for (int i = 0; i < 100; ++i) notify();
        });
    for (std::thread& thread : threads) thread.join();
    work->run();
    // The 400 reports (4 threads times 100) make one drain. That drain's own report queues the
    // second one and causes the second wake-up.
    EXPECT_EQ(drains, 1);
    EXPECT_EQ(loop.count(), 2);
    work->run();
    EXPECT_EQ(drains, 2);
    work->run();
    EXPECT_EQ(drains, 2) << "nothing more was reported";
}

}  // namespace
}  // namespace orlato
