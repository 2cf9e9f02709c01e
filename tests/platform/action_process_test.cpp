// Action runs against a real program (the probe in tests/programs), on both
// systems: what reaches the program, and how its end is reported.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/search/action_run.h"
#include "platform/action_process.h"
#include "support/test_program_path.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// Where the build put the program.
std::string probe_program() { return test_program_path(ORLATO_ACTION_PROBE); }

Action probe_action(std::string arguments, std::uint32_t timeout = 30) {
    Action action;
    action.name = "Probe";
    action.program = probe_program();
    action.arguments = std::move(arguments);
    action.timeout = timeout;
    return action;
}

TEST(ActionProcess, TheTextArrivesWholeAsArgumentInputAndVariable) {
    const std::string texts[] = {
        "plain",
        "two words",
        "say \"hi\" to \"them\"",
        "C:\\folder with space\\",
        "back\\\\slashes\\\" and a quote",
        "tab\there and caf\xC3\xA9 \xE2\x98\x95",
        "",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(run_action(probe_action("args {text} \"last one\""), text), ActionRun(text + "\nlast one"))
            << text;
        if (text.empty()) continue;  // an empty variable or input shows nothing to compare
        EXPECT_EQ(run_action(probe_action("stdin"), text), ActionRun(text)) << text;
        EXPECT_EQ(run_action(probe_action("env"), text), ActionRun(text)) << text;
    }
}

TEST(ActionProcess, RunsInTheUsersHomeFolder) {
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    if (home == nullptr || !std::filesystem::is_directory(home)) GTEST_SKIP() << "no home folder";
    ActionRun run = run_action(probe_action("cwd"), "x");
    ASSERT_TRUE(run.has_value()) << run.error().text;
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(*run), home, error))
        << *run << " vs " << home;
}

TEST(ActionProcess, ReportsTheExitCodeWithTheFirstErrorLine) {
    EXPECT_EQ(
        run_action(probe_action("fail 3 {text}"), "the disk is full"),
        std::unexpected(ActionFailure{ActionFailureReason::EndedWithError,
                                      "The program ended with exit code 3.\n It said: the disk is full"}));
}

TEST(ActionProcess, EndsAProgramThatRunsPastItsLimit) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(run_action(probe_action("sleep 30", 1), "x"), std::unexpected(timed_out_failure(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
}

TEST(ActionProcess, CutsMegabytesOfOutputWithoutHanging) {
    ActionRun run = run_action(probe_action("flood 3500000"), "x");
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(run->size(), k_action_output_limit);
    EXPECT_EQ(run->find_first_not_of('x'), std::string::npos);
}

TEST(ActionProcess, NamesAProgramThatCannotBeFound) {
    Action action = probe_action("{text}");
    action.program = "orlato-no-such-program-h11";
#ifdef _WIN32
    const std::string reason = "Windows cannot find it. Give its whole path, or check its name.";
#else
    const std::string reason = "Orlato cannot find it. Give its whole path, or check its name.";
#endif
    EXPECT_EQ(run_action(action, "x"),
              std::unexpected(ActionFailure{ActionFailureReason::NotStarted,
                                            "orlato-no-such-program-h11 could not be started: " + reason}));
}

TEST(ActionProcess, AStartedProgramCanBeTerminatedWhileAnotherThreadWaits) {
    auto started = start_action_process({probe_program(), {"sleep", "30"}, "x"});
    ASSERT_TRUE(started.has_value()) << started.error().text;
    std::shared_ptr<ActionProcess> process = std::move(*started);
    std::optional<long long> code = 0;
    std::thread waiter([&] { code = process->wait(); });
    std::this_thread::sleep_for(200ms);
    process->terminate();
    waiter.join();
#ifdef _WIN32
    EXPECT_EQ(code, 1);  // TerminateProcess's code
#else
    EXPECT_EQ(code, std::nullopt);  // ended by a signal
#endif
    process->terminate();  // after the end: harmless
}

}  // namespace
}  // namespace orlato
