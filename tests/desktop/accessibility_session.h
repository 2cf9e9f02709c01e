#pragma once
// A session bus of the test's own with the accessibility bus on it, for a
// desktop test that starts GTK programs and reads or drives their widgets
// over AT-SPI (with the Python harness of tests/atspi/, or the caret lookup).
// It is scripts/atspi-session.sh, the same session the Python tests run in:
// while it lives, DBUS_SESSION_BUS_ADDRESS names its bus and NO_AT_BRIDGE is
// unset, so that programs the test starts join the accessibility bus. At its
// end it stops the buses and ends whatever the test started in it and left
// running; stop() says what that was. Construct it before the programs it
// serves, so that they end first. Test thread only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop_support.h"

namespace orlato::desktop {

class AccessibilitySession {
public:
    AccessibilitySession() {
        static int count = 0;
        m_work = std::filesystem::temp_directory_path() /
                 ("orlato-atspi-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        m_address = command_output(shell("atspi_session_start '" + m_work.string() +
                                         "' && echo \"$DBUS_SESSION_BUS_ADDRESS\""));
        if (m_address.rfind("unix:", 0) != 0) {
            ADD_FAILURE() << "the accessibility session did not start: " << m_address;
            m_address.clear();
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        unsetenv("NO_AT_BRIDGE");
        unsetenv("AT_SPI_BUS_ADDRESS");
    }
    ~AccessibilitySession() {
        const std::string left = stop();
        if (!left.empty()) ADD_FAILURE() << left;
    }
    AccessibilitySession(const AccessibilitySession&) = delete;
    AccessibilitySession& operator=(const AccessibilitySession&) = delete;

    bool ready() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }

    // Stops the session; empty when nothing it started outlived the stop,
    // else the script's account of what was ended then.
    std::string stop() {
        if (m_work.empty()) return "";
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::string said = command_output(shell("atspi_session_stop '" + m_work.string() + "' 2>&1"));
        std::filesystem::remove_all(m_work);
        m_work.clear();
        // The other desktop tests keep GTK off the accessibility bus.
        setenv("NO_AT_BRIDGE", "1", 1);
        return said;
    }

private:
    static std::string shell(const std::string& command) {
        const std::filesystem::path script =
            std::filesystem::path(ORLATO_DESKTOP_SCRIPT).parent_path() / "atspi-session.sh";
        return "bash -c \"source '" + script.string() + "' && " + escape(command) + "\"";
    }
    // For the double quotes of bash -c.
    static std::string escape(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\' || c == '$') out += '\\';
            out += c;
        }
        return out;
    }

    std::filesystem::path m_work;
    std::string m_address;
};

}  // namespace orlato::desktop
