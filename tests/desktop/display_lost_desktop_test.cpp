// The X server going away under the real program: the host and the type
// tool each run on an X server of the test's own, which the test then ends.
// Xlib's own handlers would end the process on the spot; the program logs
// the loss and ends in order instead.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dictation_support.h"
#include "host_process_support.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

class DisplayLostTest : public DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        if (std::string_view(k_program).empty()) GTEST_SKIP() << "the program is not part of this build";
        DesktopTest::SetUp();
        m_folders = std::make_unique<HostFolders>(m_folder);
        m_folders->use();
        m_bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(m_bus->address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(m_server.ready()) << "Xvfb did not start";
    }
    void TearDown() override {
        if (HasFailure() && m_folders) std::cerr << "log:\n" << m_folders->log();
        m_bus.reset();
        DesktopTest::TearDown();
    }

    // Starts a program of ours on the test's own X server.
    std::unique_ptr<ChildProcess> start_on_own_display(std::vector<std::string> arguments) {
        const std::string test_display = std::getenv("DISPLAY");
        setenv("DISPLAY", m_server.name().c_str(), 1);
        auto child = std::make_unique<ChildProcess>(std::move(arguments));
        setenv("DISPLAY", test_display.c_str(), 1);
        return child;
    }

    PrivateXServer m_server;
    std::unique_ptr<HostFolders> m_folders;
    std::unique_ptr<PrivateBus> m_bus;
};

bool process_gone(const std::string& pid) {
    return !std::filesystem::exists("/proc/" + pid + "/comm") ||
           file_text("/proc/" + pid + "/comm") != "orlato-sphinx\n";
}

TEST_F(DisplayLostTest, HostWhileListeningLogsTheLossStopsItsEngineAndEndsIdle) {
    ORLATO_REQUIRE_SOUND_SERVER();
    if (const auto missing = sphinx_missing()) GTEST_SKIP() << *missing;
    m_folders->write_settings("provider = local\nmodel = sphinx-en\nlanguages = en-US\nhotkey = F1\n");
    auto host = start_on_own_display({k_program, "--background"});
    ASSERT_TRUE(eventually([&] { return m_folders->state() == "idle"; }, 10s)) << "no idle state file";
    command_output("DISPLAY=" + m_server.name() + " xdotool key F1");
    ASSERT_TRUE(eventually([&] { return m_folders->state() == "listening"; }, 10s));
    std::string engine;
    ASSERT_TRUE(eventually([&] {
        engine = command_output("pgrep -P " + std::to_string(host->pid()) + " -x orlato-sphinx");
        return !engine.empty();
    }, 15s)) << "the engine did not start";

    m_server.terminate();
    ASSERT_TRUE(eventually([&] { return host->finished(); }, 20s)) << "the host did not end";
    EXPECT_EQ(host->wait(), 1);
    const std::string log = m_folders->log();
    EXPECT_NE(log.find("the X display was lost\n"), std::string::npos) << log;
    EXPECT_NE(log.find("orlato stopped: the connection to the X server was lost\n"), std::string::npos) << log;
    EXPECT_EQ(m_folders->state(), "idle");
    EXPECT_TRUE(eventually([&] { return process_gone(engine); }, 5s)) << "orlato-sphinx " << engine << " still runs";
}

TEST_F(DisplayLostTest, TypeToolEndsWithTheLossAndStatusOne) {
    const std::filesystem::path errors = m_folder / "stderr.txt";
    auto tool = start_on_own_display(
        {"sh", "-c", std::string("exec '") + k_program + "' type 'never typed' 2>'" + errors.string() + "'"});
    // The tool waits 3 s for the user to focus a window after its notice.
    ASSERT_TRUE(eventually([&] { return !file_text(errors).empty(); }, 5s));
    m_server.terminate();
    ASSERT_TRUE(eventually([&] { return tool->finished(); }, 20s)) << "the tool did not end";
    EXPECT_EQ(tool->wait(), 1);
    EXPECT_EQ(file_text(errors),
              "focus the target window; typing in 3 seconds\nerror: the X display was lost\n");
}

}  // namespace
}  // namespace orlato::desktop
