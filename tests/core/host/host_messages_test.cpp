#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/host/host_messages.h"

namespace orlato {
namespace {

using M = HostMessage;

TEST(PendingMessages, TakesEachMarkedMessageOnceInThePostingOrder) {
    struct Case {
        const char* name;
        std::vector<M> marked;
        std::vector<M> taken;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"quit comes last", {M::Quit, M::Work, M::WindowCommands}, {M::WindowCommands, M::Work, M::Quit}},
        {"repeats collapse", {M::Work, M::Work, M::ShowWindow, M::Work}, {M::ShowWindow, M::Work}},
        {"a tray event follows the coalesced set", {M::TrayEvent, M::Quit, M::Work},
         {M::Work, M::Quit, M::TrayEvent}},
    };
    for (const Case& c : cases) {
        PendingMessages pending;
        for (M message : c.marked) pending.mark(message);
        EXPECT_EQ(pending.take(), c.taken) << c.name;
        EXPECT_TRUE(pending.take().empty()) << c.name << ": a second take finds the mask empty";
    }
}

TEST(PendingMessages, TheCoalescedSetIsWhatWorkersAndOtherCopiesPost) {
    for (M message : {M::Tray, M::TrayEvent, M::TaskbarCreated, M::PauseEnter})
        EXPECT_FALSE(is_coalesced(message)) << static_cast<int>(message);
    for (M message : {M::Work, M::ShowWindow, M::Quit, M::WindowCommands})
        EXPECT_TRUE(is_coalesced(message)) << static_cast<int>(message);
}

TEST(PendingMessages, MarksFromManyThreadsAreAllKept) {
    PendingMessages pending;
    std::vector<std::thread> threads;
    for (M message : k_coalesced_messages)
        threads.emplace_back([&pending, message] {
            for (int n = 0; n < 1000; ++n) pending.mark(message);
        });
    for (std::thread& thread : threads) thread.join();
    const std::vector<M> taken = pending.take();
    EXPECT_EQ(taken, std::vector<M>(k_coalesced_messages.begin(), k_coalesced_messages.end()));
}

}  // namespace
}  // namespace orlato
