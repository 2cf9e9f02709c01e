// Action runs against a real program (the probe in tests/programs), on both
// systems: what reaches the program, and how its end is reported. The words
// for a program that cannot be found differ per system and are tested in
// tests/platform/linux and tests/platform/win32.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/search/action_run.h"
#include "platform/home_folder.h"
#include "support/test_program_path.h"
#include "support/test_system.h"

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
    const std::optional<std::filesystem::path> home = home_folder();
    if (!home || !std::filesystem::is_directory(*home)) GTEST_SKIP() << "no home folder";
    ActionRun run = run_action(probe_action("cwd"), "x");
    ASSERT_TRUE(run.has_value()) << run.error().text;
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(*run), *home, error))
        << *run << " vs " << home->string();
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
    EXPECT_EQ(run_action(action, "x"),
              std::unexpected(ActionFailure{ActionFailureReason::NotStarted,
                                            "orlato-no-such-program-h11 could not be started: " +
                                                test::program_not_found_words()}));
}

}  // namespace
}  // namespace orlato
