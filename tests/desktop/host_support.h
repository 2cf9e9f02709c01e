#pragma once
// Helpers of the host tests: a session bus of the test's own, a handler that
// records what the host loop delivers, and running the loop on the test's
// thread while a worker thread acts as the user and the other threads.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "platform/host_loop.h"
#include "typing_support.h"
#include "platform/linux/x11/x11_desktop_session.h"

namespace orlato::desktop {

// A dbus-daemon of the test's own, named by DBUS_SESSION_BUS_ADDRESS while
// it lives. Its socket is not in the test's folder, whose path can be longer
// than a socket's name may be.
class PrivateBus {
public:
    PrivateBus() {
        static int count = 0;
        m_socket = std::filesystem::temp_directory_path() /
                   ("orlato-bus-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        const std::string output = command_output(
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:path=" +
            m_socket.string());
        const auto line_end = output.find('\n');
        if (line_end == std::string::npos) {
            ADD_FAILURE() << "dbus-daemon printed: " << output;
            return;
        }
        m_pid = std::atoi(output.c_str() + line_end + 1);
        m_address = output.substr(0, line_end);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateBus() {
        stop();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::remove(m_socket);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }
    void stop() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_socket;
    std::string m_address;
};

// Records each delivery as a short text ("message 4", "hotkey 7", "pause 1",
// "timer 1", "tray 1 0") and counts deliveries on any thread but the one that
// runs the loop. Ends the loop on HostMessage::Quit.
class RecordingHandler final : public HostHandler {
public:
    explicit RecordingHandler(HostPlatform& platform) : m_platform(platform) {}

    std::function<void(HostTimer)> on_timer_hook;
    std::function<void(int)> on_hotkey_hook;
    std::function<void()> on_quit_hook;

    void on_message(HostMessage message) override {
        record("message " + std::to_string(static_cast<int>(message)));
        if (message != HostMessage::Quit) return;
        if (on_quit_hook) on_quit_hook();
        m_platform.quit();
    }
    void on_message_during_menu(HostMessage message) override {
        record("during menu " + std::to_string(static_cast<int>(message)));
    }
    void on_timer(HostTimer timer) override {
        record("timer " + std::to_string(static_cast<int>(timer)));
        if (on_timer_hook) on_timer_hook(timer);
    }
    void on_hotkey(int id) override {
        record("hotkey " + std::to_string(id));
        if (on_hotkey_hook) on_hotkey_hook(id);
    }
    // Releases are kept apart from the other deliveries, so that a test of
    // presses sees presses only.
    void on_hotkey_release(int id) override {
        std::lock_guard lock(m_mutex);
        m_releases.push_back(id);
    }
    void on_pause_enter(bool pause) override { record(std::string("pause ") + (pause ? "1" : "0")); }
    void on_tray(const TrayAction& action) override {
        record("tray " + std::to_string(static_cast<int>(action.kind)) + " " + std::to_string(action.id));
    }
    void on_end_request(EndRequest request) override {
        record("end " + std::to_string(static_cast<int>(request)));
        m_platform.quit();
    }

    void record(std::string event) {
        std::lock_guard lock(m_mutex);
        if (std::this_thread::get_id() != m_loop_thread) ++m_off_thread;
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The recorded events that start with the prefix.
    std::vector<std::string> events_of(const std::string& prefix) {
        std::vector<std::string> all = events();
        std::erase_if(all, [&](const std::string& event) { return event.rfind(prefix, 0) != 0; });
        return all;
    }
    bool saw(const std::string& event) {
        const std::vector<std::string> all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    std::vector<int> releases() {
        std::lock_guard lock(m_mutex);
        return m_releases;
    }
    int off_thread() {
        std::lock_guard lock(m_mutex);
        return m_off_thread;
    }

    // Runs the loop on this thread while `script` runs on a worker, which
    // posts Quit when it is done.
    Status run_while(const std::function<void()>& script) {
        {
            std::lock_guard lock(m_mutex);
            m_loop_thread = std::this_thread::get_id();
        }
        m_loop_ended = false;
        std::thread worker([&] {
            script();
            m_platform.post(HostMessage::Quit);
        });
        Status status = m_platform.run(*this);
        m_loop_ended = true;
        worker.join();
        return status;
    }
    // For a script that waits for the loop to end by itself.
    bool loop_ended() const { return m_loop_ended; }

private:
    HostPlatform& m_platform;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<int> m_releases;
    std::thread::id m_loop_thread = std::this_thread::get_id();
    int m_off_thread = 0;
    std::atomic<bool> m_loop_ended{false};
};

// A desktop test with the test X display and a bus of its own.
class HostDesktopTest : public DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_X_DISPLAY();
        DesktopTest::SetUp();
        m_bus = std::make_unique<PrivateBus>();
    }
    void TearDown() override {
        m_bus.reset();
        DesktopTest::TearDown();
    }

    std::unique_ptr<HostPlatform> open(const std::string& instance = "") {
        auto platform = x11_desktop_session().open_host_platform(HostIdentity{instance});
        if (!platform) {
            ADD_FAILURE() << platform.error().text;
            return nullptr;
        }
        return std::move(*platform);
    }

    std::unique_ptr<PrivateBus> m_bus;
};

}  // namespace orlato::desktop
