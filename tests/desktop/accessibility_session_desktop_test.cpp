// The accessibility session of the desktop tests: a GTK program started in
// it joins the accessibility bus, and nothing the session or the test started
// in it outlives its stop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "accessibility_session.h"
#include "typing_support.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// The names of the applications on the accessibility bus, as a screen
// reader sees them (Debian's python, which has pyatspi).
std::string accessible_applications() {
    return command_output(
        "/usr/bin/python3 -W ignore -c 'import pyatspi; "
        "print(\" \".join(sorted(a.name for a in pyatspi.Registry.getDesktop(0) if a)))' 2>&1");
}

// The processes that still have the session's bus in their environment:
// everything started in the session.
std::string processes_naming(const std::string& address) {
    return command_output("grep -lsF 'DBUS_SESSION_BUS_ADDRESS=" + address + "' /proc/[0-9]*/environ | "
                          "sed 's|/proc/||;s|/.*||' | sort -u | "
                          "while read p; do [ \"$(ps -o stat= -p $p | cut -c1)\" = Z ] || "
                          "ps -o pid=,args= -p $p; done");
}

TEST(AccessibilitySessionTest, GtkProgramJoinsTheAccessibilityBus) {
    ORLATO_REQUIRE_X_DISPLAY();
    AccessibilitySession session;
    ASSERT_TRUE(session.ready());
    EXPECT_EQ(std::getenv("NO_AT_BRIDGE"), nullptr);
    GtkField field;
    ASSERT_NE(field.window(), 0u) << "the GTK field did not start";
    std::string names;
    EXPECT_TRUE(eventually([&] { return (names = accessible_applications()) == "orlato_gtk_field"; }, 10s))
        << "the applications on the accessibility bus: " << names;
}

TEST(AccessibilitySessionTest, StopEndsWhatTheTestLeftRunningAndSaysWhat) {
    ORLATO_REQUIRE_X_DISPLAY();
    AccessibilitySession session;
    ASSERT_TRUE(session.ready());
    const std::string address = session.address();
    // A program the test started in the session and forgot, no child of the
    // test any more.
    ASSERT_EQ(std::system("sh -c 'sleep 300 </dev/null >/dev/null 2>&1 &'"), 0);
    const std::string said = session.stop();
    EXPECT_NE(said.find("atspi-session: still running after the stop, ended now: "), std::string::npos) << said;
    EXPECT_NE(said.find("(sleep 300 )"), std::string::npos) << said;
    EXPECT_EQ(processes_naming(address), "");
    EXPECT_STREQ(std::getenv("NO_AT_BRIDGE"), "1");
}

}  // namespace
}  // namespace orlato::desktop
