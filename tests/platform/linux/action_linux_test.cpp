// Linux-only behaviour of action runs and of opening a search: a program's
// own child that keeps the output pipe open, and xdg-open found on the PATH.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/search/action_run.h"
#include "platform/shell_open.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

TEST(ActionLinux, TakesTheOutputSoFarWhenAChildKeepsThePipeOpen) {
    Action action;
    action.program = "/bin/sh";
    // The background sleep inherits standard output and keeps it open for
    // seconds after the shell itself has ended.
    action.arguments = "-c \"echo first; sleep 6 & exit 0\"";
    const auto began = std::chrono::steady_clock::now();
    // The line break that echo adds is not part of the expected output.
    EXPECT_EQ(run_action(action, "x"), ActionRun("first"));
    const auto took = std::chrono::steady_clock::now() - began;
    // The lower bound shows that the grace period was waited out, the upper one that the run did
    // not wait for the pipe to close, which takes the sleep's 6 seconds.
    EXPECT_GE(took, k_action_reader_grace);
    EXPECT_LT(took, 5s);
}

TEST(ActionLinux, ASignalGivesNoExitCode) {
    Action action;
    action.program = "/bin/sh";
    // $$ is the shell's own process id, so the program kills itself after writing to standard
    // error. There is no exit code to report, yet what it said must still be in the message.
    action.arguments = "-c \"echo going >&2; kill -9 $$\"";
    EXPECT_EQ(run_action(action, "x"),
              std::unexpected(ActionFailure{ActionFailureReason::EndedWithError,
                                            "The program was ended.\n It said: going"}));
}

// Puts a stand-in xdg-open first on the PATH for the test's lifetime.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orlato-xdg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        // The old PATH stays behind the new folder because the scripts still need tools such as
        // dirname and sleep.
        setenv("PATH", (folder.string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    void script(const std::string& body) {
        const auto file = folder / "xdg-open";
        // The file is closed at the end of this statement; Linux can refuse to run a file that is
        // still open for writing.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        chmod(file.c_str(), 0755);
    }
    std::string recorded() {
        std::ifstream in(folder / "seen");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
    std::string old_path;
};

TEST_F(FakeXdgOpen, GetsTheAddressAsItsOnlyArgument) {
    // Records the number of arguments and the first one next to the script, without a line break,
    // so the text can be compared exactly.
    script("printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/seen\"");
    // The spaces' escapes, $(id) and both kinds of quote would come out changed if a shell read
    // the address on its way.
    const std::string address = "https://example.org/search?q=a%20b&x=$(id)'\"";
    ASSERT_TRUE(open_in_browser(address).has_value());
    // Reading straight after the call relies on open_in_browser waiting for an opener that ends
    // quickly.
    EXPECT_EQ(recorded(), "1|" + address);
}

TEST_F(FakeXdgOpen, AFailingOpenerIsAFailure) {
    script("exit 4");
    Status opened = open_in_browser("https://example.org/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text, "xdg-open ended with exit code 4");
}

TEST_F(FakeXdgOpen, AnOpenerThatKeepsRunningCountsAsOpened) {
    script("sleep 5");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_in_browser("https://example.org/").has_value());
    // Less than the script's 5 seconds, so the call must have returned while the opener was still
    // running.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4500ms);
}

TEST(ShellOpenLinux, NoOpenerIsAFailure) {
    const char* path = std::getenv("PATH");
    // Copied because the pointer from getenv may no longer be valid after setenv.
    const std::string old_path = path ? path : "";
    setenv("PATH", "/nonexistent-h11", 1);
    Status opened = open_in_browser("https://example.org/");
    // Restored before the checks, since a failed ASSERT leaves the test at once and later tests
    // would run without a PATH.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text, "starting xdg-open failed: No such file or directory");
}

}  // namespace
}  // namespace orlato
