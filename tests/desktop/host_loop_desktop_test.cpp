// The host loop on the X11 desktop: messages and pause requests from other
// threads, timers, the single-instance name and the hand-over from a second
// start over a session bus of the test's own, and the loop's end when the X
// server or the bus goes away.

#include <atomic>
#include <cstdlib>
#include <optional>

#include "host_support.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato {
namespace {

using desktop::command_output;
using desktop::eventually;
using desktop::RecordingHandler;

class HostLoopDesktopTest : public desktop::HostDesktopTest {};

const std::string k_quit = "message " + std::to_string(static_cast<int>(HostMessage::Quit));

std::string message(HostMessage value) {
    return "message " + std::to_string(static_cast<int>(value));
}

TEST_F(HostLoopDesktopTest, PostsArriveOnTheHostThreadInOrderAndOnceWhileWaiting) {
    auto platform = open();
    ASSERT_TRUE(platform);
    RecordingHandler handler(*platform);
    // Posted before the loop runs: the second Work finds the first still
    // waiting.
    std::thread([&] {
        platform->post(HostMessage::Work);
        platform->post(HostMessage::WindowCommands);
        platform->post(HostMessage::Work);
        platform->post(HostMessage::ShowWindow);
    }).join();
    const Status status = handler.run_while([&] {
        ASSERT_TRUE(eventually([&] { return handler.saw(message(HostMessage::ShowWindow)); }));
        // Delivered once, the message can be posted again.
        platform->post(HostMessage::Work);
        ASSERT_TRUE(eventually([&] { return handler.events().size() == 4; }));
    });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(handler.events(),
              (std::vector<std::string>{message(HostMessage::Work), message(HostMessage::WindowCommands),
                                        message(HostMessage::ShowWindow), message(HostMessage::Work),
                                        k_quit}));
    EXPECT_EQ(handler.off_thread(), 0);
}

TEST_F(HostLoopDesktopTest, APauseRequestReturnsOnceTheHostHasTakenIt) {
    auto platform = open();
    ASSERT_TRUE(platform);
    RecordingHandler handler(*platform);
    std::vector<std::string> after_pause, after_resume;
    const Status status = handler.run_while([&] {
        platform->send_pause_enter(true);
        after_pause = handler.events();
        platform->send_pause_enter(false);
        after_resume = handler.events();
    });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(after_pause, std::vector<std::string>{"pause 1"});
    EXPECT_EQ(after_resume, (std::vector<std::string>{"pause 1", "pause 0"}));
    EXPECT_EQ(handler.off_thread(), 0);
}

TEST_F(HostLoopDesktopTest, ATimerFiresUntilKilledAndSettingItAgainReplacesIt) {
    auto platform = open();
    ASSERT_TRUE(platform);
    RecordingHandler handler(*platform);
    int listening = 0;
    handler.on_timer_hook = [&](HostTimer timer) {
        if (timer == HostTimer::Listening && ++listening == 3) platform->kill_timer(HostTimer::Listening);
        if (timer == HostTimer::WindowProcess) platform->quit();
    };
    platform->set_timer(HostTimer::Listening, std::chrono::milliseconds(10));
    // Set twice: the first period no longer counts.
    platform->set_timer(HostTimer::WindowProcess, std::chrono::milliseconds(40));
    platform->set_timer(HostTimer::WindowProcess, std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    const Status status = platform->run(handler);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(handler.events(), (std::vector<std::string>{"timer 1", "timer 1", "timer 1", "timer 3"}));
}

TEST_F(HostLoopDesktopTest, TheBusNameIsHeldOncePerIdentity) {
    auto first = open();
    auto second = open();
    auto separate = open("work 2");
    ASSERT_TRUE(first && second && separate);
    EXPECT_FALSE(find_running_host(HostIdentity{}));

    auto claim = first->try_claim_instance();
    ASSERT_TRUE(claim) << claim.error().text;
    EXPECT_EQ(*claim, InstanceClaim::Claimed);
    claim = second->try_claim_instance();
    ASSERT_TRUE(claim) << claim.error().text;
    EXPECT_EQ(*claim, InstanceClaim::HeldByAnother);
    claim = separate->try_claim_instance();
    ASSERT_TRUE(claim) << claim.error().text;
    EXPECT_EQ(*claim, InstanceClaim::Claimed);

    EXPECT_TRUE(find_running_host(HostIdentity{}));
    EXPECT_TRUE(find_running_host(HostIdentity{"work 2"}));
    EXPECT_FALSE(find_running_host(HostIdentity{"work 3"}));
    // The separate copy's name as other programs see it on the bus.
    EXPECT_EQ(command_output("gdbus call --address '" + m_bus->address() +
                             "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                             " --method org.freedesktop.DBus.NameHasOwner org.orlato.Orlato_work_2"),
              "(true,)");

    // The name goes with the platform that held it.
    separate.reset();
    second.reset();
    first.reset();
    EXPECT_FALSE(find_running_host(HostIdentity{}));
    EXPECT_FALSE(post_to_running_host(HostIdentity{}, HostMessage::ShowWindow));
}

TEST_F(HostLoopDesktopTest, ASecondStartReachesTheRunningHost) {
    auto platform = open();
    ASSERT_TRUE(platform);
    ASSERT_TRUE(platform->try_claim_instance());
    RecordingHandler handler(*platform);
    bool shown = false, quit = false;
    const Status status = handler.run_while([&] {
        shown = post_to_running_host(HostIdentity{}, HostMessage::ShowWindow);
        EXPECT_TRUE(eventually([&] { return handler.saw(message(HostMessage::ShowWindow)); }));
        // Only Show and Quit exist on the bus.
        EXPECT_FALSE(post_to_running_host(HostIdentity{}, HostMessage::Work));
        quit = post_to_running_host(HostIdentity{}, HostMessage::Quit);
        EXPECT_TRUE(eventually([&] { return handler.saw(k_quit); }));
    });
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(quit);
    EXPECT_EQ(handler.events(), (std::vector<std::string>{message(HostMessage::ShowWindow), k_quit}));
}

struct OpenFailure {
    const char* name;
    std::optional<std::string> display;  // nullopt: unset
    bool bus;
    std::string expected;
};

TEST_F(HostLoopDesktopTest, OpeningFailsInPlainWords) {
    const std::string test_display = std::getenv("DISPLAY");
    const OpenFailure cases[] = {
        {"no display", std::nullopt, true, "Orlato needs an X11 desktop: DISPLAY is not set"},
        {"empty display", "", true, "Orlato needs an X11 desktop: DISPLAY is not set"},
        {"no X server", ":5999", true, "Orlato needs an X11 desktop: cannot open display :5999"},
        {"no session bus", test_display, false,
         "connecting to the session bus failed: Could not connect: No such file or directory"},
    };
    for (const OpenFailure& failure : cases) {
        SCOPED_TRACE(failure.name);
        if (failure.display)
            setenv("DISPLAY", failure.display->c_str(), 1);
        else
            unsetenv("DISPLAY");
        const std::string missing_bus = "unix:path=" + (m_folder / "no-bus").string();
        if (!failure.bus) setenv("DBUS_SESSION_BUS_ADDRESS", missing_bus.c_str(), 1);
        auto platform = x11_desktop_session().open_host_platform(HostIdentity{});
        setenv("DISPLAY", test_display.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
        ASSERT_FALSE(platform);
        EXPECT_EQ(platform.error().text, failure.expected);
    }
}

TEST_F(HostLoopDesktopTest, TheLoopEndsWithAnErrorWhenTheBusGoesAway) {
    auto platform = open();
    ASSERT_TRUE(platform);
    RecordingHandler handler(*platform);
    const Status status = handler.run_while([&] {
        m_bus->stop();
        EXPECT_TRUE(eventually([&] { return handler.loop_ended(); }));
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, "the connection to the session bus was closed");
}

TEST_F(HostLoopDesktopTest, TheLoopEndsWithAnErrorWhenTheXServerGoesAway) {
    desktop::PrivateXServer server;
    ASSERT_TRUE(server.ready());
    const std::string test_display = std::getenv("DISPLAY");
    setenv("DISPLAY", server.name().c_str(), 1);
    auto platform = open();
    setenv("DISPLAY", test_display.c_str(), 1);
    ASSERT_TRUE(platform);
    RecordingHandler handler(*platform);
    const Status status = handler.run_while([&] {
        server.terminate();
        EXPECT_TRUE(eventually([&] { return handler.loop_ended(); }));
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, "the connection to the X server was lost");
}

}  // namespace
}  // namespace orlato
