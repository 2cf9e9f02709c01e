#pragma once
// The real host process as a person uses it, for the tests that drive it:
// started in the background on a private session bus, the GTK field in
// front, the hotkeys pressed through XTEST (xdotool), the real pocketsphinx
// engine listening to the virtual microphone.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "dictation_support.h"
#include "host_process_support.h"
#include "typing_support.h"

namespace orlato::desktop {

using namespace std::chrono_literals;

inline constexpr const char* k_bus_name = "org.orlato.Orlato";

inline bool contains(const std::string& text, std::string_view part) {
    return ascii_lower(text).find(part) != std::string::npos;
}

class HostProcessTest : public DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        ORLATO_REQUIRE_X_DISPLAY();
        if (std::string_view(k_program).empty()) GTEST_SKIP() << "the program is not part of this build";
        if (const auto missing = sphinx_missing()) GTEST_SKIP() << *missing;
        DesktopTest::SetUp();
        m_folders = std::make_unique<HostFolders>(m_folder);
        m_folders->use();
        m_bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(m_bus->address().empty()) << "dbus-daemon did not start";
        m_sentence = spoken_sentence();
        ASSERT_FALSE(m_sentence.empty());
    }
    void TearDown() override {
        if (HasFailure() && m_folders) std::cerr << "host log:\n" << m_folders->log();
        m_host.reset();
        m_other.reset();
        m_field.reset();
        m_bus.reset();
        DesktopTest::TearDown();
    }

    // Starts the field and then the host, and waits until the host has
    // claimed its bus name and written its state.
    void start_host(const std::string& extra_settings = "") {
        m_folders->write_settings(
            "provider = local\nmodel = sphinx-en\nlanguages = en-US\nhotkey = F1\n"
            "hotkey_enter = F2\n" +
            extra_settings);
        m_field = std::make_unique<GtkField>();
        ASSERT_NE(m_field->window(), 0u) << "the GTK field did not start";
        m_host = std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{k_program, "--background"});
        ASSERT_TRUE(m_host->started());
        ASSERT_TRUE(eventually([&] { return bus_name_has_owner(k_bus_name); }, 10s))
            << "the host took no bus name";
        ASSERT_TRUE(eventually([&] { return m_folders->state() == "idle"; }, 10s)) << "no idle state file";
        // The host opens the kept microphone as it starts; the test sound
        // server's first delivery after that can take a second or two.
        std::this_thread::sleep_for(1500ms);
    }

    bool wait_state(const std::string& state) {
        return eventually([&] { return m_folders->state() == state; }, 10s);
    }

    // Plays the sentence into the microphone and waits until it is heard.
    // The sound server hands the recording over late on a busy machine, so
    // the sentence is followed by enough silence that its last word has
    // reached the host before the test stops the dictation.
    void speak() {
        MicFeed feed(m_folder, joined({silence(0.5), m_sentence, silence(1.5)}));
        ASSERT_TRUE(feed.started()) << "pacat did not start";
        feed.wait();
        std::this_thread::sleep_for(300ms);
    }

    // The field's text once the words have arrived (the engine may still be
    // starting on a busy machine) and it has not changed for a while.
    std::string typed_text() {
        eventually([&] { return contains(m_field->text(), "door"); }, 30s);
        return settled_text();
    }

    // The field's text once it has not changed for a while.
    std::string settled_text(std::chrono::milliseconds quiet = 1500ms) {
        return m_field->settled_text(quiet, 20s);
    }

    std::unique_ptr<HostFolders> m_folders;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<GtkField> m_field;
    std::unique_ptr<testing_support::ChildProcess> m_host;
    std::unique_ptr<testing_support::ChildProcess> m_other;
    std::vector<std::int16_t> m_sentence;
};

}  // namespace orlato::desktop
