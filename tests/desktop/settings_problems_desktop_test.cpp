// The real host with a settings.ini that names no provider it knows: it
// dictates with the local engine on this machine, says in its log which line
// it could not read, and says it again only for a new version of the file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host_process_fixture.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class SettingsProblemsTest : public HostProcessTest {
protected:
    // Replaces settings.ini in one step, as editors that save safely do, so
    // that the host never reads a half-written file.
    void replace_settings(const std::string& text) {
        const auto file = m_folders->settings / "settings.ini";
        const auto temporary = m_folders->settings / "settings.ini.new";
        std::ofstream(temporary) << text;
        std::filesystem::rename(temporary, file);
    }
};

TEST_F(SettingsProblemsTest, AnUnknownProviderDictatesLocallyAndIsLoggedOncePerVersion) {
    // Lines 1 to 6 are the fixture's; the unknown provider comes after its
    // provider = local and would once have left Google Cloud Speech in force.
    start_host("provider = nosuchprovider\napi_enabled = banana\n");
    const std::string provider_line =
        "settings.ini line 7: provider = nosuchprovider is not a speech provider (google-cloud, gemini, local or "
        "orlato-pro); local is used with the model sphinx-en";
    const std::string boolean_line = "settings.ini line 8: api_enabled = banana is not true or false; true is used";
    ASSERT_TRUE(eventually([&] { return contains(m_folders->log(), provider_line); }, 5s)) << m_folders->log();
    EXPECT_TRUE(contains(m_folders->log(), boolean_line)) << m_folders->log();

    xdotool("key F1");
    ASSERT_TRUE(wait_state("listening"));
    speak();
    xdotool("key F1");
    EXPECT_TRUE(wait_state("idle"));
    const std::string text = typed_text();
    EXPECT_TRUE(contains(text, "window")) << text;

    // The same text saved again is the same version: nothing new in the log.
    const std::string file = file_text(m_folders->settings / "settings.ini");
    replace_settings(file);
    std::this_thread::sleep_for(1s);
    // A changed file with the same mistakes is a new version, reported anew.
    replace_settings(file + "autostart = false\n");
    ASSERT_TRUE(eventually([&] { return count_of(m_folders->log(), provider_line) >= 2; }, 5s)) << m_folders->log();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count_of(m_folders->log(), provider_line), 2u) << m_folders->log();
    EXPECT_EQ(count_of(m_folders->log(), boolean_line), 2u) << m_folders->log();
}

}  // namespace
}  // namespace orlato::desktop
