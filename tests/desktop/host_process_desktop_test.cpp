// The real host process on Linux, as a person uses it: started in the
// background on a private session bus, the GTK field in front, the hotkeys
// pressed through XTEST (xdotool), the real pocketsphinx engine listening to
// the virtual microphone, and the words arriving in the field.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "core/host/host_run.h"
#include "host_process_fixture.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

TEST_F(HostProcessTest, HeldHotkeyDictatesIntoTheFieldAndStopsOnRelease) {
    start_host();
    xdotool("keydown F1");
    ASSERT_TRUE(wait_state("listening")) << m_folders->state();
    speak();
    // Words the engine finishes while the key is still held reach the field
    // then, not only after the release.
    EXPECT_TRUE(eventually([&] { return contains(m_field->text(), "window"); }, 20s)) << m_field->text();
    xdotool("keyup F1");
    EXPECT_TRUE(wait_state("idle")) << m_folders->state();
    const std::string text = typed_text();
    EXPECT_TRUE(contains(text, "window")) << text;
    EXPECT_TRUE(contains(text, "door")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0) << text;
}

TEST_F(HostProcessTest, TapStartsAndSecondTapStops) {
    start_host();
    xdotool("key F1");
    ASSERT_TRUE(wait_state("listening"));
    speak();
    // Still listening after the tap: the key was let go before the hold time.
    EXPECT_EQ(m_folders->state(), "listening");
    xdotool("key F1");
    EXPECT_TRUE(wait_state("idle"));
    const std::string text = typed_text();
    EXPECT_TRUE(contains(text, "window")) << text;
}

struct EndingCase {
    const char* name;
    const char* key;
    // What the field holds in the end: nothing, or the words and one Enter.
    bool typed;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class HostProcessEndingTest : public HostProcessTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(HostProcessEndingTest, TemporaryKeyEndsTheDictation) {
    const EndingCase& c = GetParam();
    start_host();
    xdotool("key F1");
    ASSERT_TRUE(wait_state("listening"));
    if (c.typed) {
        speak();
    } else {
        // Escape while the sentence is still being spoken: the engine types
        // finished phrases while the user speaks, so a cancel only keeps
        // back what has not been typed yet.
        MicFeed feed(m_folder, joined({silence(0.5), m_sentence, silence(0.5)}));
        std::this_thread::sleep_for(1200ms);
        xdotool(std::string("key ") + c.key);
        feed.wait();
    }
    if (c.typed) xdotool(std::string("key ") + c.key);
    EXPECT_TRUE(wait_state("idle"));
    // Nothing may arrive after a cancel, so that case watches the field for
    // longer than the engine needs to answer. The Enter comes after the last
    // words are recognized, which on a busy machine can be longer after the
    // words typed live than the quiet time that ends typed_text.
    if (c.typed) eventually([&] { return contains(m_field->text(), "\n"); }, 30s);
    const std::string text = c.typed ? typed_text() : settled_text(4s);
    if (c.typed) {
        EXPECT_TRUE(contains(text, "door")) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
    } else {
        EXPECT_EQ(text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, HostProcessEndingTest,
                         testing::Values(EndingCase{"EscapeCancels", "Escape", false},
                                         EndingCase{"EnterFinishesWithOneReturn", "Return", true}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

struct SecondStartCase {
    const char* name;
    std::vector<std::string> arguments;
    bool opens_settings;
};

void PrintTo(const SecondStartCase& c, std::ostream* out) {
    *out << c.name;
}

class HostProcessSecondStartTest : public HostProcessTest, public testing::WithParamInterface<SecondStartCase> {};

TEST_P(HostProcessSecondStartTest, SecondStartHandsOverAndEndsWithSuccess) {
    const SecondStartCase& c = GetParam();
    start_host();
    std::string command = std::string(k_program);
    for (const std::string& argument : c.arguments) command += " " + argument;
    EXPECT_EQ(command_output(command + " >/dev/null 2>&1; echo $?"), "0");
    const std::string settings_file = (m_folders->settings / "settings.ini").string() + "\n";
    if (c.opens_settings) {
        EXPECT_TRUE(eventually([&] { return m_folders->opened_files() == settings_file; }, 5s))
            << m_folders->opened_files();
    } else {
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(m_folders->opened_files(), "");
    }
    // The running host goes on.
    EXPECT_FALSE(m_host->finished());
    EXPECT_TRUE(bus_name_has_owner(k_bus_name));
}

INSTANTIATE_TEST_SUITE_P(Modes, HostProcessSecondStartTest,
                         testing::Values(SecondStartCase{"ShowSettings", {}, true},
                                         SecondStartCase{"Background", {"--background"}, false}),
                         [](const testing::TestParamInfo<SecondStartCase>& info) { return info.param.name; });

TEST_F(HostProcessTest, HotkeyHeldByAnotherProgramIsReportedAndTheOthersWork) {
    // A separate copy of the program holds F1 first.
    setenv("ORLATO_INSTANCE", "other", 1);
    std::filesystem::create_directories(m_folders->config / "Orlato-other");
    std::ofstream(m_folders->config / "Orlato-other" / "settings.ini")
        << "provider = local\nmodel = sphinx-en\nhotkey = F1\nhotkey_enter =\n";
    m_other = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{k_program, "--background"});
    const bool other_started = eventually(
        [&] { return file_text(m_folders->config / "Orlato-other" / "state") == "idle"; }, 10s);
    unsetenv("ORLATO_INSTANCE");
    ASSERT_TRUE(other_started) << file_text(m_folders->config / "Orlato-other" / "orlato.log");

    start_host();
    EXPECT_TRUE(eventually([&] { return contains(m_folders->log(), "could not register hotkey f1"); }, 5s))
        << m_folders->log();
    // F2 is ours: it dictates and presses Enter at the end.
    xdotool("key F2");
    ASSERT_TRUE(wait_state("listening"));
    speak();
    xdotool("key F2");
    EXPECT_TRUE(wait_state("idle"));
    const std::string text = typed_text();
    EXPECT_TRUE(contains(text, "door")) << text;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
}

TEST_F(HostProcessTest, QuitOverTheBusEndsTheHostAndLeavesTheStateIdle) {
    start_host();
    xdotool("key F1");
    ASSERT_TRUE(wait_state("listening"));
    command_output(std::string("gdbus call --session --dest ") + k_bus_name +
                   " --object-path /org/orlato/Orlato --method org.orlato.Orlato.Quit");
    EXPECT_TRUE(eventually([&] { return m_host->finished(); }, 10s));
    EXPECT_EQ(m_folders->state(), "idle");
    EXPECT_FALSE(bus_name_has_owner(k_bus_name));
}

// The installer's way: asked to quit until it has gone.
TEST_F(HostProcessTest, AskedToQuitTheHostEndsWithSuccess) {
    start_host();
    EXPECT_TRUE(ask_running_host_to_quit(HostIdentity{}));
    EXPECT_EQ(m_host->wait(), 0);
    EXPECT_EQ(m_folders->state(), "idle");
}

// The tray menu as a panel reads it over dbusmenu, on the host's own
// connection, and its items chosen as a panel reports a click.
std::string menu_call(const std::string& method, const std::string& arguments) {
    return command_output(std::string("gdbus call --session --dest ") + k_bus_name +
                          " --object-path /MenuBar --method com.canonical.dbusmenu." + method + " -- " + arguments +
                          " 2>&1");
}

TEST_F(HostProcessTest, TrayMenuShowsTheStateAndItsItemsWork) {
    start_host();
    const std::string layout = menu_call("GetLayout", "0 -1 '[]'");
    for (const char* label : {"Ready · F1", "Settings…", "Microphone", "System default", "Voice memos", "Quit"})
        EXPECT_NE(layout.find(label), std::string::npos) << label << " is missing from " << layout;

    // The first microphone of the submenu (id 201) is chosen and saved.
    menu_call("Event", "201 clicked '<int32 0>' 0");
    EXPECT_TRUE(eventually([&] {
        return file_text(m_folders->settings / "settings.ini").find("microphone = ") != std::string::npos &&
               file_text(m_folders->settings / "settings.ini").find("microphone = \n") == std::string::npos;
    }, 5s)) << file_text(m_folders->settings / "settings.ini");

    // "Quit" ends the host.
    menu_call("Event", "3 clicked '<int32 0>' 0");
    EXPECT_TRUE(eventually([&] { return m_host->finished(); }, 10s));
    EXPECT_FALSE(bus_name_has_owner(k_bus_name));
}

}  // namespace
}  // namespace orlato::desktop
