// Asking the running host to quit, as the installer does: it is asked again
// every 100 ms until it has gone, and the asking gives up after 8 seconds.

#include <gtest/gtest.h>

#include <chrono>

#include "core/host/host_run.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

struct QuitCase {
    const char* name;
    // How many requests the host takes before it has gone; -1: it never goes.
    int goes_after;
    bool answer;
    int requests;
};

class AskToQuit : public testing::TestWithParam<QuitCase> {};

TEST_P(AskToQuit, AsksEvery100MillisecondsUntilTheHostHasGoneOrEightSecondsPassed) {
    const QuitCase& c = GetParam();
    std::chrono::steady_clock::time_point now{};
    int requests = 0;
    QuitRequest request;
    request.find = [&] { return c.goes_after < 0 || requests < c.goes_after; };
    request.post_quit = [&] { ++requests; };
    request.clock = [&] { return now; };
    request.sleep = [&](std::chrono::milliseconds step) {
        EXPECT_EQ(step, 100ms);
        now += step;
    };
    EXPECT_EQ(ask_running_host_to_quit(HostIdentity{}, request), c.answer);
    EXPECT_EQ(requests, c.requests);
}

INSTANTIATE_TEST_SUITE_P(Hosts, AskToQuit,
                         testing::Values(QuitCase{"NoneRuns", 0, true, 0}, QuitCase{"GoesAtOnce", 1, true, 1},
                                         QuitCase{"GoesAfterAWhile", 5, true, 5},
                                         // Asked at 0, 100, ... 8000 ms; at 8100 ms it gives up.
                                         QuitCase{"NeverGoes", -1, false, 81}),
                         [](const testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orlato
