// The host's end when the system asks for it: the whole shut-down is done
// before the handler returns (Windows may end the process right after
// WM_ENDSESSION), a dictation under way is finished with a short wait and
// cancelled with a log line when its words do not come in time, and the
// end that "Quit" takes after the loop waits longer and runs only once.

#include <gtest/gtest.h>

#include "core/host/host_fixture.h"

namespace orlato {
namespace {

using Calls = std::vector<std::string>;

constexpr const char* k_cancelled_line =
    "the dictation under way was cancelled: its words were not typed in time before Orlato ended";
constexpr const char* k_still_running_line = "a dictation was still running when Orlato ended";

struct EndCase {
    const char* name;
    bool ends_in_time;
    bool ends_once_cancelled;
    Calls calls;  // what the dictation was asked after the start
    Calls log;
};

TEST(HostEnding, EndRequestShutsDownBeforeItReturnsAndBoundsTheDictationsEnd) {
    const EndCase cases[] = {
        {"the words come in time", true, true, {"finish", "wait 1000"}, {}},
        {"the recognizer is too slow", false, true, {"finish", "wait 1000", "cancel", "wait 400"}, {k_cancelled_line}},
        {"even the cancel does not end it",
         false,
         false,
         {"finish", "wait 1000", "cancel", "wait 400"},
         {k_cancelled_line, k_still_running_line}},
    };
    for (const EndCase& c : cases) {
        HostFixture f;
        Host host(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host.start_up());
        f.platform.keys.held.insert(k_key_f1);
        host.on_hotkey(k_hotkey_id_dictating);
        ASSERT_TRUE(host.listening()) << c.name;
        f.dictation.calls.clear();
        f.log.clear();
        f.dictation.ends_in_time = c.ends_in_time;
        f.dictation.ends_once_cancelled = c.ends_once_cancelled;

        host.on_end_request(EndRequest::Terminate);
        EXPECT_TRUE(f.platform.quitted) << c.name;
        EXPECT_EQ(f.state_file(), "idle") << c.name;
        EXPECT_TRUE(f.platform.keys.registered.empty()) << c.name << ": the keys are let go";
        EXPECT_FALSE(f.platform.icon.shown) << c.name;
        EXPECT_TRUE(f.platform.timers.empty()) << c.name;
        EXPECT_EQ(f.dictation.calls, c.calls) << c.name;
        Calls log{"asked to end (SIGTERM); Orlato is shutting down"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(f.log, log) << c.name;

        // The loop ends after the handler and the end after it does nothing
        // again, as does a second request.
        host.on_end_request(EndRequest::HangUp);
        host.shut_down();
        host.end_dictations();
        EXPECT_EQ(f.dictation.calls, c.calls) << c.name;
        EXPECT_EQ(f.log, log) << c.name;
    }
}

TEST(HostEnding, EachRequestIsNamedInTheLog) {
    const std::pair<EndRequest, const char*> cases[] = {
        {EndRequest::Terminate, "asked to end (SIGTERM); Orlato is shutting down"},
        {EndRequest::Interrupt, "interrupted (SIGINT); Orlato is shutting down"},
        {EndRequest::HangUp, "the terminal or the session went away (SIGHUP); Orlato is shutting down"},
        {EndRequest::SessionEnd, "Windows is ending the session; Orlato is shutting down"},
    };
    for (const auto& [request, line] : cases) EXPECT_EQ(end_request_log_line(request), line);
}

// "Quit" ends the loop; the end after it gives the words the longer wait.
TEST(HostEnding, QuitGivesTheDictationTenSecondsAfterTheLoop) {
    HostFixture f;
    f.dictation.ends_in_time = false;
    f.platform.script = [&](HostHandler& handler) -> Status {
        f.platform.keys.held.insert(k_key_f1);
        handler.on_hotkey(k_hotkey_id_dictating);
        f.dictation.calls.clear();
        handler.on_message(HostMessage::Quit);
        return {};
    };
    ASSERT_TRUE(run_host(f.settings, f.services, StartMode::Background));
    EXPECT_TRUE(f.platform.quitted);
    EXPECT_EQ(f.dictation.calls, (Calls{"finish", "wait 10000", "cancel", "wait 500"}));
    EXPECT_EQ(f.log, Calls{k_cancelled_line});
    EXPECT_EQ(f.state_file(), "idle");
}

}  // namespace
}  // namespace orlato
