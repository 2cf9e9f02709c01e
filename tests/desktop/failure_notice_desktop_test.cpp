// A failure that ends the real program, started by the user without an X
// display: besides the standard error stream, a desktop with a session bus
// shows it as a critical notice of the real notification server (dunst).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop_support.h"
#include "host_process_support.h"
#include "support/tray_services.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::BusActivation;
using testing_support::TrayServices;

constexpr const char* k_failure = "Orlato needs an X11 desktop: DISPLAY is not set";

struct FailureCase {
    const char* name;
    // What the program's environment lacks besides DISPLAY.
    const char* environment;
    bool notice;
};

class FailureNoticeTest : public DesktopTest, public testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        if (std::string_view(k_program).empty()) GTEST_SKIP() << "the program is not part of this build";
        DesktopTest::SetUp();
        m_services = std::make_unique<TrayServices>(m_folder);
        ASSERT_TRUE(m_services->start_bus(BusActivation::None));
        m_services->start_dunst();
        ASSERT_TRUE(eventually([&] { return m_services->name_has_owner("org.freedesktop.Notifications"); }));
    }
    void TearDown() override {
        m_services.reset();
        DesktopTest::TearDown();
    }

    std::unique_ptr<TrayServices> m_services;
};

TEST_P(FailureNoticeTest, ShownAsANotice) {
    const std::filesystem::path errors = m_folder / "stderr.txt";
    std::filesystem::create_directories(m_folder / "runtime");
    ChildProcess program({"sh", "-c",
                          std::string("XDG_RUNTIME_DIR='") + (m_folder / "runtime").string() + "' exec env -u DISPLAY " +
                              GetParam().environment + " '" + k_program + "' 2>'" + errors.string() + "'"});
    EXPECT_EQ(program.wait(), 1);
    EXPECT_EQ(file_text(errors), std::string("orlato stopped: ") + k_failure + "\nerror: " + k_failure + "\n");
    if (!GetParam().notice) {
        EXPECT_EQ(command_output("dunstctl count displayed"), "0");
        return;
    }
    ASSERT_TRUE(eventually([] { return command_output("dunstctl count displayed") == "1"; }));
    command_output("dunstctl close-all");
    ASSERT_TRUE(eventually([] { return command_output("dunstctl count history") != "0"; }));
    // dunstctl lays its JSON out over lines; compared without any spaces.
    const auto squeezed = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        return text;
    };
    const std::string history = squeezed(command_output("dunstctl history"));
    EXPECT_NE(history.find(squeezed(std::string("\"body\":{\"type\":\"s\",\"data\":\"") + k_failure + "\"}")),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("\"summary\":{\"type\":\"s\",\"data\":\"Orlato\"}"), std::string::npos) << history;
    // dunst's history does not name the urgency, but keeps a critical notice
    // on screen until it is closed (timeout 0), where the others go after
    // 10 s by default.
    EXPECT_NE(history.find("\"timeout\":{\"type\":\"x\",\"data\":0}"), std::string::npos) << history;
}

INSTANTIATE_TEST_SUITE_P(On, FailureNoticeTest,
                         testing::Values(FailureCase{"Bus", "", true},
                                         FailureCase{"NoBus", "-u DBUS_SESSION_BUS_ADDRESS", false}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orlato::desktop
