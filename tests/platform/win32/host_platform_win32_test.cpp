// The Windows host's loop: posts from other threads and processes, timers,
// the synchronous pause of Enter, and the single-instance claim.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "base/thread_name.h"
#include "platform/host_loop.h"
#include "platform/win32/host_window_win32.h"
#include "platform/win32/host_test_support.h"
#include "platform/win32/desktop_session_win32.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;
using host_testing::RecordingHandler;
using host_testing::run_probe;
using host_testing::Watchdog;

// Other copies of the program post WM_APP + 4 and + 6, and an older copy
// may still post the numbers of messages this one no longer has; those must
// reach no handler as something else.
TEST(HostWindowMessages, OnlyTheNumbersOfTheRemainingMessagesAreHostMessages) {
    struct Case {
        UINT offset;
        std::optional<HostMessage> message;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, HostMessage::Tray},
        {2, HostMessage::WindowCommands},
        {3, std::nullopt},
        {4, HostMessage::ShowWindow},
        {5, std::nullopt},
        {6, HostMessage::Quit},
        {9, std::nullopt},
        {11, HostMessage::TrayEvent},
        {12, HostMessage::TaskbarCreated},
        {15, std::nullopt},
        {18, HostMessage::PauseEnter},
        {20, std::nullopt},
        {21, HostMessage::Work},
        {22, std::nullopt},
        {0x100 + 4, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(host_message_from(WM_APP + c.offset), c.message) << c.offset;
    EXPECT_EQ(host_message_from(WM_USER + 4), std::nullopt);
    for (HostMessage message : {HostMessage::ShowWindow, HostMessage::Quit, HostMessage::Work})
        EXPECT_EQ(host_message_from(host_window_message(message)), message);
}

class HostPlatformWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = win32_desktop_session().open_host_platform(m_identity);
        ASSERT_TRUE(opened.has_value()) << opened.error().text;
        m_platform = std::move(*opened);
    }

    // Runs the loop until the handler quits it; fails when the watchdog had
    // to end it.
    void run() {
        Watchdog watchdog;
        Status result = m_platform->run(m_handler);
        EXPECT_TRUE(result.has_value()) << result.error().text;
        EXPECT_FALSE(watchdog.fired()) << "the loop did not end by itself";
    }

    // Lets the handler end the loop when this message arrives.
    void quit_on(HostMessage last) {
        m_handler.on_message_hook = [this, last](HostMessage message) {
            if (message == last) m_platform->quit();
        };
    }

    HostIdentity m_identity = host_testing::unique_identity();
    std::unique_ptr<HostPlatform> m_platform;
    RecordingHandler m_handler;
};

TEST_F(HostPlatformWin32, PostsFromAWorkerThreadArriveInOrderOnTheLoopThread) {
    quit_on(HostMessage::Quit);
    std::thread worker([this] {
        set_current_thread_name("orlato-test-poster");
        m_platform->post(HostMessage::Work);
        m_platform->post(HostMessage::WindowCommands);
        m_platform->post(HostMessage::Quit);
    });
    run();
    worker.join();
    EXPECT_EQ(m_handler.messages,
              (std::vector<HostMessage>{HostMessage::Work, HostMessage::WindowCommands, HostMessage::Quit}));
    for (DWORD thread : m_handler.threads) EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_TRUE(m_handler.during_menu.empty());
}

TEST_F(HostPlatformWin32, TimersTickUnderTheirOwnIdsUntilKilled) {
    int listening = 0;
    int window = 0;
    std::size_t ticks_at_kill = 0;
    m_handler.on_timer_hook = [&](HostTimer timer) {
        (timer == HostTimer::Listening ? listening : window)++;
        if (ticks_at_kill == 0 && listening >= 3 && window >= 2) {
            m_platform->kill_timer(HostTimer::Listening);
            m_platform->kill_timer(HostTimer::WindowProcess);
            ticks_at_kill = m_handler.timers.size();
            // A timer still ticking would show up before the quit arrives.
            std::this_thread::sleep_for(100ms);
            m_platform->post(HostMessage::Quit);
        }
    };
    quit_on(HostMessage::Quit);
    m_platform->set_timer(HostTimer::Listening, 20ms);
    m_platform->set_timer(HostTimer::WindowProcess, 30ms);
    run();
    EXPECT_GE(listening, 3);
    EXPECT_GE(window, 2);
    EXPECT_EQ(m_handler.timers.size(), ticks_at_kill);
}

TEST_F(HostPlatformWin32, PauseEnterIsHandledOnTheLoopThreadBeforeTheSenderGoesOn) {
    std::atomic<bool> seen_by_sender{false};
    std::thread worker([&] {
        set_current_thread_name("orlato-test-dictation");
        m_platform->send_pause_enter(true);
        // The send waits for the handler, so its record is there now.
        seen_by_sender = true;
        m_platform->send_pause_enter(false);
        m_platform->post(HostMessage::Quit);
    });
    quit_on(HostMessage::Quit);
    run();
    worker.join();
    EXPECT_TRUE(seen_by_sender);
    EXPECT_EQ(m_handler.pauses, (std::vector<bool>{true, false}));
    for (DWORD thread : m_handler.threads) EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(HostPlatformWin32, PauseEnterGivesUpAfterASecondWhenTheLoopDoesNotRun) {
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] {
        set_current_thread_name("orlato-test-dictation");
        m_platform->send_pause_enter(true);
    });
    worker.join();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(HostPlatformWin32, ASecondProcessFindsTheHostAndPostsShowWindowAndQuit) {
    const std::string instance = host_testing::probe_instance(m_identity);
    std::atomic<int> find_status{-1};
    std::atomic<int> show_status{-1};
    std::atomic<int> quit_status{-1};
    std::thread second([&] {
        set_current_thread_name("orlato-test-second-start");
        find_status = run_probe("find " + instance);
        show_status = run_probe("post " + instance + " 4");
        quit_status = run_probe("post " + instance + " 6");
    });
    quit_on(HostMessage::Quit);
    run();
    second.join();
    EXPECT_EQ(find_status, 0);
    EXPECT_EQ(show_status, 0);
    EXPECT_EQ(quit_status, 0);
    EXPECT_EQ(m_handler.messages, (std::vector<HostMessage>{HostMessage::ShowWindow, HostMessage::Quit}));

    // Another copy's name finds nothing, and neither does ours once the
    // host is gone.
    EXPECT_FALSE(find_running_host(HostIdentity{m_identity.instance + "-other"}));
    m_platform.reset();
    EXPECT_EQ(run_probe("find " + instance), 1);
    EXPECT_FALSE(post_to_running_host(m_identity, HostMessage::ShowWindow));
}

TEST_F(HostPlatformWin32, TheInstanceIsHeldUntilThePlatformGoes) {
    const std::string instance = host_testing::probe_instance(m_identity);
    auto claimed = m_platform->try_claim_instance();
    ASSERT_TRUE(claimed.has_value()) << claimed.error().text;
    EXPECT_EQ(*claimed, InstanceClaim::Claimed);
    EXPECT_EQ(run_probe("claim " + instance), 1) << "a second process got the claim";

    m_platform.reset();
    EXPECT_EQ(run_probe("claim " + instance), 0) << "the claim outlived the platform";
}

}  // namespace
}  // namespace orlato
