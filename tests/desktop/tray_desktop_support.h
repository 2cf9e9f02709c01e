#pragma once
// The tray tests' fixture: the desktop services of support/tray_services.h
// started per test under the X server of the desktop fixture, and a GLib
// main context of the test thread, pushed as the thread's default, on which
// the tray's bus callbacks run while the test pumps it.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "platform/tray.h"
#include "support/tray_services.h"
#include "typing_support.h"

namespace orlato::desktop {

using testing_support::BusActivation;
using testing_support::TrayServices;

class TrayDesktop : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!use_test_display()) GTEST_SKIP() << "no X display; run under scripts/desktop-env.sh";
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_services = std::make_unique<TrayServices>(m_folder);
    }

    void TearDown() override {
        // The tray goes before the bus.
        m_tray.reset();
        m_services.reset();
        if (m_context != nullptr) {
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
            g_main_context_unref(m_context);
        }
        DesktopTest::TearDown();
    }

    // Runs the main context until the condition holds; false on time-out.
    template <class Condition>
    bool pump_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!g_main_context_iteration(m_context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }

    // A shell command that may call back into our objects, so the main
    // context keeps running while it does.
    std::string command_pumping(const std::string& command) {
        std::atomic<bool> done = false;
        std::string output;
        std::thread shell([&] {
            set_current_thread_name("orlato-test-shell");
            output = command_output(command + " 2>&1");
            done = true;
        });
        pump_until([&] { return done.load(); }, std::chrono::seconds(30));
        shell.join();
        return output;
    }

    // `gdbus call` on the private bus; ARGUMENTS follow the method name.
    std::string gdbus_call(const std::string& destination, const std::string& path, const std::string& method,
                           const std::string& arguments) {
        return command_pumping("gdbus call --session --dest " + destination + " --object-path " + path +
                               " --method " + method + " -- " + arguments);
    }

    std::filesystem::path artefacts() const {
        std::filesystem::path folder = ORLATO_TEST_ARTEFACTS;
        folder /= testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
        return folder;
    }

    GMainContext* m_context = nullptr;
    std::unique_ptr<TrayServices> m_services;
    // The object under test, destroyed before the bus.
    std::unique_ptr<Tray> m_tray;
};

}  // namespace orlato::desktop
