// Waking from sleep on Linux: a bus of the test's own stands in for the
// system bus, and dbus-send plays logind's PrepareForSleep signal.

#include <atomic>
#include <cstdlib>

#include "desktop/desktop_support.h"
#include "platform/audio_capture.h"
#include "platform/linux/dbus/sleep_watch.h"  // k_system_bus_variable

namespace orlato {
namespace {

using desktop::command_output;
using desktop::eventually;

class CountingEvents final : public DeviceEvents {
public:
    void devices_changed() override { ++changes; }
    void resumed() override { ++wake_ups; }
    void watch_ended() override {}
    std::atomic<int> changes{0};
    std::atomic<int> wake_ups{0};
};

class SleepWatchDesktopTest : public desktop::DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        DesktopTest::SetUp();
        m_backend = make_capture_backend();
    }
    void TearDown() override {
        if (m_bus_pid > 0) kill(m_bus_pid, SIGTERM);
        unsetenv(k_system_bus_variable);
        DesktopTest::TearDown();
    }

    // Starts a bus daemon listening in the test's folder and points the
    // watch at it.
    std::string start_bus() {
        const std::string socket = "unix:path=" + (m_folder / "bus").string();
        const std::string output = command_output(
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 "
            "--address=" +
            socket);
        const auto line_end = output.find('\n');
        if (line_end == std::string::npos) {
            ADD_FAILURE() << "dbus-daemon printed: " << output;
            return {};
        }
        m_bus_pid = std::atoi(output.c_str() + line_end + 1);
        const std::string address = output.substr(0, line_end);
        setenv(k_system_bus_variable, address.c_str(), 1);
        return address;
    }

    void send_prepare_for_sleep(const std::string& address, bool going_to_sleep) {
        const std::string value = going_to_sleep ? "true" : "false";
        command_output("dbus-send --bus='" + address +
                       "' --type=signal /org/freedesktop/login1 "
                       "org.freedesktop.login1.Manager.PrepareForSleep boolean:" +
                       value);
    }

    std::unique_ptr<CaptureBackend> m_backend;
    pid_t m_bus_pid = -1;
};

TEST_F(SleepWatchDesktopTest, OnlyTheWakeUpSignalCountsAsResumed) {
    const std::string address = start_bus();
    ASSERT_FALSE(address.empty());
    CountingEvents events;
    auto watch = m_backend->watch_devices(events);
    ASSERT_TRUE(watch) << watch.error().text;

    // Signals arrive in the order sent: had the going-to-sleep one counted,
    // the count would be 2 by the time the wake-up arrives.
    send_prepare_for_sleep(address, true);
    send_prepare_for_sleep(address, false);
    ASSERT_TRUE(eventually([&] { return events.wake_ups.load() > 0; }));
    EXPECT_EQ(events.wake_ups.load(), 1);

    send_prepare_for_sleep(address, false);
    EXPECT_TRUE(eventually([&] { return events.wake_ups.load() == 2; }));

    // Once the watch is gone, nothing more arrives.
    watch->reset();
    send_prepare_for_sleep(address, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.wake_ups.load(), 2);
}

TEST_F(SleepWatchDesktopTest, WithoutABusTheDevicesAreStillWatched) {
    setenv(k_system_bus_variable, ("unix:path=" + (m_folder / "no-bus").string()).c_str(), 1);
    CountingEvents events;
    auto watch = m_backend->watch_devices(events);
    ASSERT_TRUE(watch) << watch.error().text;

    const std::string module = command_output("pactl load-module module-null-sink sink_name=sleepwatch");
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(eventually([&] { return events.changes.load() > 0; }));
    command_output("pactl unload-module " + module);
}

}  // namespace
}  // namespace orlato
