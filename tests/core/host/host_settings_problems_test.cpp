// The host reports what it could not read in settings.ini: every problem in
// the log and one notice when the provider fell back to the local engine,
// once for each version of the file however often the watch fires.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/host/host_fixture.h"

namespace orlato {

namespace {

using Lines = std::vector<std::string>;

// The notices about settings.ini as text (the fixture has no pipe, whose
// notice comes after any applied change).
Lines shown(const std::vector<FakeNotice>& notices) {
    Lines lines;
    for (const FakeNotice& notice : notices)
        if (notice.title != "Local API not started") lines.push_back(notice.title + ": " + notice.text);
    return lines;
}

Lines problem_lines(const Lines& log) {
    Lines lines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
                 [](const std::string& line) { return line.starts_with("settings.ini line "); });
    return lines;
}

const char* const k_mistyped = "hotkey = banana\nprovider = nosuchprovider\n";
const std::string k_provider_problem =
    "settings.ini line 2: provider = nosuchprovider is not a speech provider (google-cloud, gemini, local or "
    "orlato-pro); local is used, with no model chosen";
const std::string k_hotkey_problem = "settings.ini line 1: hotkey = banana is not a key combination; F1 is used";
const std::string k_provider_notice =
    "Speech provider not recognized: Line 2 of settings.ini names a speech provider that Orlato does not know, so it dictates on this PC and no "
    "audio leaves it. Write google-cloud, gemini, local or orlato-pro there, or choose a model under Settings, "
    "Models.";

struct FileVersions : HostFixture {
    // The watch saw the file with this text.
    void file_is(std::string_view text) {
        SettingsRead read = read_settings(text);
        file_settings = read.settings;
        file_report = read.report;
    }
};

TEST(HostSettingsProblems, AreReportedOncePerVersionOfTheFile) {
    FileVersions f;
    SettingsRead start = read_settings(k_mistyped);
    ASSERT_EQ(start.settings.provider, Provider::Local);
    f.settings = start.settings;
    f.services.settings_file.report = start.report;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    EXPECT_EQ(problem_lines(f.log), (Lines{k_hotkey_problem, k_provider_problem}));
    EXPECT_EQ(shown(f.platform.icon.notices), Lines{k_provider_notice});
    EXPECT_EQ(f.platform.icon.notices[0].style, NoticeStyle::Warning);
    // The click leads to where a model is chosen (on this build, the file).
    host.on_tray({TrayAction::Kind::NoticeClicked});
    EXPECT_EQ(f.pages, std::vector<SettingsPage>{SettingsPage::Models});

    // The watch fires again for the same text (an editor writing in steps).
    f.file_is(k_mistyped);
    f.file_changed(host);
    f.file_changed(host);
    EXPECT_EQ(problem_lines(f.log).size(), 2u);
    EXPECT_EQ(shown(f.platform.icon.notices).size(), 1u);

    // Another edit that leaves the mistakes: a new version, reported anew.
    f.file_is(std::string(k_mistyped) + "autostart = false\n");
    f.file_changed(host);
    EXPECT_EQ(problem_lines(f.log), (Lines{k_hotkey_problem, k_provider_problem, k_hotkey_problem, k_provider_problem}));
    EXPECT_EQ(shown(f.platform.icon.notices), (Lines{k_provider_notice, k_provider_notice}));
    EXPECT_FALSE(host.settings().autostart);

    // Only a bad hotkey: logged, and no notice, since nothing went elsewhere
    // than the user chose.
    f.file_is("hotkey = banana\nprovider = gemini\nmodel = gemini-live\n");
    f.file_changed(host);
    EXPECT_EQ(problem_lines(f.log).size(), 5u);
    EXPECT_EQ(problem_lines(f.log).back(), k_hotkey_problem);
    EXPECT_EQ(shown(f.platform.icon.notices).size(), 2u);
    EXPECT_EQ(host.settings().provider, Provider::Gemini);
}

TEST(HostSettingsProblems, AFileWithoutProblemsReportsNothing) {
    FileVersions f;
    f.services.settings_file.report = read_settings("hotkey = F8\n").report;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    f.file_is("provider = local\nmodel = sphinx-en\nautostart = false\n");
    f.file_changed(host);
    EXPECT_EQ(problem_lines(f.log), Lines{});
    EXPECT_EQ(shown(f.platform.icon.notices), Lines{});
}

}  // namespace
}  // namespace orlato
