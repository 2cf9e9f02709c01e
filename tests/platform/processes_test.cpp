// The launcher's contract, run against the adapter of the system being built
// (Linux natively, Windows under Wine) with the probe program of
// tests/programs/action_probe: what reaches the child, what comes back, how
// it ends, and what its lifetime does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/run_and_capture.h"
#include "platform/processes.h"
#include "support/engine_server_support.h"
#include "support/eventually.h"
#include "support/test_program_path.h"
#include "support/test_system.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

std::filesystem::path probe_program() {
    return test_program_path(ORLATO_ACTION_PROBE);
}

// All three streams are pipes, so a test can take any of them. By default the child ends with its
// object, so a test that stops early leaves no process behind.
ChildSpec probe(std::vector<std::string> arguments, ChildLifetime lifetime = ChildLifetime::EndsWithUs) {
    ChildSpec spec;
    spec.program = probe_program();
    spec.arguments = std::move(arguments);
    spec.input = ChildStream::Pipe;
    spec.output = ChildStream::Pipe;
    spec.errors = ChildStream::Pipe;
    spec.lifetime = lifetime;
    return spec;
}

std::string read_all(ChildReader& reader) {
    std::string all;
    // read_some() returns an empty piece at the end of the stream, which is what stops the loop.
    for (std::string piece; !(piece = reader.read_some(4096)).empty();) all += piece;
    return all;
}

using testing_support::eventually;

struct Exchange {
    std::string output;
    std::string errors;
    std::optional<long long> code;
};

// Starts the child, gives it the input, and reads both streams to the end.
Exchange run_with_input(const ChildSpec& spec, const std::string& input) {
    auto started = start_child(spec);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().error.text);
    if (!started) return {};
    ChildProcess& child = **started;
    auto writer = child.take_input();
    auto output = child.take_output();
    auto errors = child.take_errors();
    EXPECT_TRUE(writer && output && errors);
    if (!writer || !output || !errors) return {};
    EXPECT_FALSE(child.take_output()) << "a stream is handed over once";
    // The whole input goes in before either output is read, so inputs have to stay small. A child
    // that echoes more than a pipe holds would stop reading, and both sides would wait for each
    // other.
    EXPECT_TRUE(writer->write_all(input));
    // Closing the input is what gives the child its end of file. Without it a child that reads to
    // the end would not finish, and the reads below would not return.
    writer->close();
    Exchange seen;
    // The two streams are read at the same time, because a child blocked on a full error pipe
    // would never close its output. Each thread writes a different member and the join comes
    // before the result is used, so no lock is needed.
    std::thread error_reader([&] { seen.errors = read_all(*errors); });
    seen.output = read_all(*output);
    error_reader.join();
    seen.code = child.wait();
    return seen;
}

TEST(Processes, TheChildGetsExactlyWhatTheSpecSays) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<EnvironmentPairs> environment;
        std::string input;
        Exchange expected;
    };
    // Each text is hard to quote in its own way: blanks, quotes, a backslash right before the
    // closing quote, backslashes in front of a quote, a tab with UTF-8 characters, and nothing at
    // all. On Windows the arguments travel as one command line and must be split again exactly as
    // they were.
    const std::string awkward[] = {"two words",
                                   "say \"hi\" to \"them\"",
                                   "C:\\folder with space\\",
                                   "back\\\\slashes\\\" and a quote",
                                   "tab\there and caf\xC3\xA9 \xE2\x98\x95",
                                   ""};
    std::vector<std::string> with_awkward = {"args"};
    std::string awkward_lines;
    for (const auto& a : awkward) {
        with_awkward.push_back(a);
        // The probe prints one argument per line, so the empty argument has to show up as an empty
        // line.
        awkward_lines += a + "\n";
    }
    const Case cases[] = {
        {"each argument arrives as one", with_awkward, std::nullopt, "", {awkward_lines, "", 0}},
        {"the input arrives",
         {"stdin"},
         std::nullopt,
         "line one\nline \xE2\x98\x95\n",
         {"line one\nline \xE2\x98\x95\n", "", 0}},
        {"a given environment is the whole environment",
         {"env"},
         EnvironmentPairs{{"ORLATO_TEXT", "given to the child"}},
         "",
         {"given to the child", "", 0}},
        {"an empty environment leaves the variable unset",
         {"env"},
         EnvironmentPairs{},
         "",
         {"<unset>", "", 0}},
        {"exit code and error output come back",
         {"fail", "7", "broken"},
         std::nullopt,
         "",
         {"", "\n  broken  \nsecond line\n", 7}},
    };
    for (const Case& c : cases) {
        ChildSpec spec = probe(c.arguments);
        // An empty list is not the same as nullopt here: the list makes the child's environment
        // empty, while nullopt passes ours on.
        spec.environment = c.environment;
        Exchange seen = run_with_input(spec, c.input);
        EXPECT_EQ(seen.output, c.expected.output) << c.what;
        EXPECT_EQ(seen.errors, c.expected.errors) << c.what;
        EXPECT_EQ(seen.code, c.expected.code) << c.what;
    }
}

TEST(Processes, WithoutAGivenEnvironmentTheChildInheritsOurs) {
    // The variable is set in this very process, so it is removed again after the child has ended
    // to keep it from later tests.
    test::set_variable("ORLATO_TEXT", "inherited value");
    Exchange seen = run_with_input(probe({"env"}), "");
    test::unset_variable("ORLATO_TEXT");
    EXPECT_EQ(seen.output, "inherited value");
}

TEST(Processes, RunsInTheGivenWorkingFolder) {
    // The process id keeps test runs at the same time apart, and the space in the name checks that
    // the folder needs no quoting by the caller.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orlato-processes-" + std::to_string(test::current_process_id()) + " with space");
    std::filesystem::create_directories(folder);
    ChildSpec spec = probe({"cwd"});
    spec.working_folder = folder;
    Exchange seen = run_with_input(spec, "");
    std::error_code error;
    // equivalent() asks whether both paths lead to the same folder, so a temporary folder reached
    // through a symbolic link still matches. With an error_code, an answer that is no existing
    // path gives false instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(seen.output), folder, error))
        << seen.output;
    std::filesystem::remove_all(folder, error);
}

// A missing program and a missing working folder can fail with the same system error, as on Linux,
// where both are ENOENT. The last case uses a program that exists, so program_not_found has to
// tell the two apart.
TEST(Processes, SaysWhenTheProgramItselfIsMissing) {
    struct Case {
        const char* what;
        std::filesystem::path program;
        ProgramLookup lookup;
        std::filesystem::path working_folder;
        bool not_found;
    };
    const auto nowhere = std::filesystem::temp_directory_path() / "orlato-no-such-folder-h11";
    const Case cases[] = {
        {"a path to nothing", nowhere / "no-such-program", ProgramLookup::AsGiven, {}, true},
        {"a name on no folder of the PATH",
         "orlato-no-such-program-h11",
         ProgramLookup::SystemSearch,
         {},
         true},
        {"an empty name", "", ProgramLookup::SystemSearch, {}, true},
        {"a working folder that is missing", probe_program(), ProgramLookup::AsGiven, nowhere, false},
    };
    for (const Case& c : cases) {
        ChildSpec spec = probe({"args"});
        spec.program = c.program;
        spec.lookup = c.lookup;
        spec.working_folder = c.working_folder;
        auto started = start_child(spec);
        ASSERT_FALSE(started.has_value()) << c.what;
        EXPECT_EQ(started.error().program_not_found, c.not_found) << c.what;
        EXPECT_FALSE(started.error().error.text.empty()) << c.what;
    }
}

TEST(Processes, AStartedProgramCanBeTerminatedWhileAnotherThreadWaits) {
    auto started = start_child(probe({"sleep", "30"}, ChildLifetime::OnItsOwn));
    ASSERT_TRUE(started.has_value()) << started.error().error.text;
    // The object is used by two threads at once here: one blocks in wait() while the other calls
    // terminate().
    std::shared_ptr<ChildProcess> process = std::move(*started);
    std::optional<long long> code = 0;
    std::thread waiter([&] { code = process->wait(); });
    // Gives the waiter time to block in wait(). Terminating earlier would test a child that had
    // already ended when the wait began.
    std::this_thread::sleep_for(200ms);
    process->terminate();
    // The waiter writes the code without a lock, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(code, test::terminated_exit_code());
    process->terminate();  // after the end: harmless
}

TEST(Processes, CancelEndsABlockedRead) {
    auto started = start_child(probe({"sleep", "30"}));
    ASSERT_TRUE(started.has_value()) << started.error().error.text;
    std::shared_ptr<ChildReader> output = (*started)->take_output();
    // The starting text differs from the empty string that a cancelled read returns, so the check
    // below cannot pass without the read having returned.
    std::string got = "not returned";
    std::thread reader([&] { got = output->read_some(100); });
    // The sleeping child prints nothing, so after this pause the reader should be blocked inside
    // read_some().
    std::this_thread::sleep_for(200ms);
    const auto began = std::chrono::steady_clock::now();
    output->cancel();
    reader.join();
    EXPECT_EQ(got, "");
    // Two seconds are far below the 30 s the child sleeps, so the read cannot have ended because
    // the child did.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_EQ(output->read_some(100), "") << "a cancelled reader stays cancelled";
}

TEST(Processes, AChildThatEndsWithUsGoesWithItsObjectAndOneOnItsOwnStays) {
    auto ending = start_child(probe({"sleep", "30"}, ChildLifetime::EndsWithUs));
    auto staying = start_child(probe({"sleep", "30"}, ChildLifetime::OnItsOwn));
    ASSERT_TRUE(ending.has_value() && staying.has_value());
    // The pids are noted first because the objects that know them are gone after the resets below.
    const std::uint32_t ending_pid = (*ending)->pid();
    const std::uint32_t staying_pid = (*staying)->pid();
    // The arrow reaches through the result to the owning pointer, so this destroys the
    // ChildProcess itself.
    ending->reset();
    staying->reset();
    // Checked without waiting: the destructor must return only when the process is gone. On Linux
    // a child that has ended but was not reaped would still hold its pid.
    EXPECT_FALSE(test::process_exists(ending_pid)) << "ended and reaped when its object went";
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(test::process_exists(staying_pid));
    // This child outlives its object by design, so the test has to end it or it would go on
    // sleeping for the rest of its 30 s.
    kill_from_outside(staying_pid);
}

TEST(Processes, ExitStatusGivesTheCodeOnceEnded) {
    auto started = start_child(probe({"fail", "5", "x"}, ChildLifetime::EndsWithUs));
    ASSERT_TRUE(started.has_value()) << started.error().error.text;
    ChildProcess& child = **started;
    std::optional<int> status;
    EXPECT_TRUE(eventually([&] {
        auto now = child.exit_status();
        // A failed query and a child that is still running both become an empty status, so the
        // polling simply goes on until a code is there.
        status = now ? *now : std::nullopt;
        return status.has_value();
    }));
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(child.terminate_and_wait().has_value()) << "ending an ended child is no failure";
}

TEST(RunAndCapture, CapturesBothStreamsAndTheExitStatus) {
    struct Case {
        std::vector<std::string> arguments;
        CapturedOutput expected;
    };
    const Case cases[] = {
        {{"args", "one", "two words"}, {"one\ntwo words\n", "", 0}},
        {{"fail", "3", "the disk is full"}, {"", "\n  the disk is full  \nsecond line\n", 3}},
    };
    for (const Case& c : cases) {
        auto captured = run_and_capture(probe(c.arguments), 20s);
        ASSERT_TRUE(captured.has_value()) << captured.error().text;
        EXPECT_EQ(captured->output, c.expected.output);
        EXPECT_EQ(captured->errors, c.expected.errors);
        EXPECT_EQ(captured->exit_status, c.expected.exit_status);
    }
    // Both pipes filled at once: neither read may wait for the other.
    auto flood = run_and_capture(probe({"flood", "3500000"}), 20s);
    ASSERT_TRUE(flood.has_value()) << flood.error().text;
    // Both amounts, 3,500,000 and 102,400 bytes, are more than the 64 KiB a Linux pipe holds by
    // default. Reading one stream to its end before the other could therefore block for good.
    EXPECT_EQ(flood->output.size(), 3'500'000u);
    EXPECT_EQ(flood->errors.size(), 100u * 1024);
}

TEST(RunAndCapture, EndsAProgramThatRunsPastTheLimit) {
    const auto began = std::chrono::steady_clock::now();
    // The child would sleep for 30 s against a limit of half a second. Returning within 8 s shows
    // that it was ended and not waited for.
    auto captured = run_and_capture(probe({"sleep", "30"}), 500ms);
    ASSERT_FALSE(captured.has_value());
    EXPECT_EQ(captured.error().text, "it did not finish in time");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
}

TEST(RunAndCapture, AMissingProgramIsTheSystemsReason) {
    ChildSpec spec = probe({});
    spec.program = std::filesystem::temp_directory_path() / "orlato-no-such-program-h11";
    auto captured = run_and_capture(spec, 5s);
    ASSERT_FALSE(captured.has_value());
    // The reason for the failed start comes back as it is, without a prefix, and its wording
    // depends on the system.
    EXPECT_EQ(captured.error().text, test::missing_file_reason());
}

}  // namespace
}  // namespace orlato
