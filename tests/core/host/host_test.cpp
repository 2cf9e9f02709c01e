#include <gtest/gtest.h>

#include "core/host/host_fixture.h"
#include "core/host/tray_menu.h"

namespace orlato {
namespace {

using std::chrono::milliseconds;
using Calls = std::vector<std::string>;

TEST(HostStartUp, AddsTheIconRegistersTheKeysAndSaysIdle) {
    HostFixture f;
    f.platform.keys.taken.push_back(Hotkey{k_key_f2});
    f.services.settings_file.exists = false;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());

    EXPECT_TRUE(f.platform.icon.shown);
    EXPECT_EQ(f.platform.icon.tooltip, "Orlato: F1 to dictate, F2 to dictate and send\nModel: English (offline)");
    EXPECT_EQ(f.platform.keys.registered, (std::map<int, Hotkey>{{1, Hotkey{k_key_f1}}}));
    EXPECT_EQ(f.platform.icon.notices,
              (std::vector<FakeNotice>{{NoticeStyle::Warning, "Hotkey unavailable",
                                        "F2 is used by another program. Click here to pick another key."}}));
    EXPECT_EQ(f.log, Calls{"could not register hotkey F2"});
    EXPECT_EQ(f.saves.size(), 1u) << "a first start writes settings.ini";
    EXPECT_TRUE(f.pages.empty()) << "a background start shows nothing";
    EXPECT_EQ(f.state_file(), "idle");

    // Clicking the notice opens the shortcuts page.
    host.on_tray({TrayAction::Kind::NoticeClicked});
    EXPECT_EQ(f.pages, std::vector<SettingsPage>{SettingsPage::Shortcuts});

    // The sessions reach the host through its loop only.
    f.dictation.notify();
    f.dictation.pause_enter(true);
    EXPECT_EQ(f.platform.posted, std::vector<HostMessage>{HostMessage::Work});
    EXPECT_EQ(f.platform.pauses, std::vector<bool>{true});

    host.shut_down();
    EXPECT_TRUE(f.platform.keys.registered.empty());
    EXPECT_FALSE(f.platform.icon.shown);
}

TEST(HostStartUp, WorkersThatReportAfterTheShutDownReachNothing) {
    HostFixture f;
    std::function<void()> session_notify;
    {
        Host host(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host.start_up());
        // A session keeps the callback it started with; one reports while
        // the loop runs and is not yet handled when the host ends.
        session_notify = f.dictation.notify;
        f.dictation.ended = true;
        f.dictation.running = true;
        session_notify();
        host.shut_down();
        f.platform.posted.clear();
        f.run_work(host);
        session_notify();
        f.settings_changed();
        EXPECT_TRUE(f.platform.posted.empty()) << "nothing wakes the ended host's loop";
        f.run_work(host);
        EXPECT_EQ(f.dictation.calls, Calls{}) << "the ended host handles nothing";
    }
    // The host is gone; the session's late report touches only the queue.
    session_notify();
    EXPECT_TRUE(f.platform.posted.empty());
}

TEST(HostStartUp, ShowSettingsOpensThePageTheSettingsCallFor) {
    struct Case {
        std::string model;
        bool first_run;
        SettingsPage page;
    };
    for (const Case& c : {Case{"", true, SettingsPage::Welcome}, Case{"", false, SettingsPage::Models},
                          Case{"sphinx-en", true, SettingsPage::Settings}}) {
        HostFixture f;
        f.settings.model = c.model;
        f.settings.first_run = c.first_run;
        Host host(f.settings, f.services, StartMode::ShowSettings);
        ASSERT_TRUE(host.start_up());
        EXPECT_EQ(f.pages, std::vector<SettingsPage>{c.page}) << c.model << " " << c.first_run;
    }
}

TEST(HostStartUp, ADesktopWithoutATrayGetsOneNoticeAndNoTrayAtAllEndsTheHost) {
    HostFixture f;
    f.platform.icon.presence = TrayPresence::NoTrayHost;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    ASSERT_EQ(f.platform.icon.notices.size(), 1u);
    EXPECT_EQ(f.platform.icon.notices[0].style, NoticeStyle::Information);

    HostFixture g;
    g.platform.icon.refuse_add = true;
    auto ran = run_host(g.settings, g.services, StartMode::Background);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "adding the tray icon failed: no session bus");
}

struct PressCase {
    const char* name;
    int release_ms;  // when the key comes up after the press
    bool second_press;
    Calls calls;
};

TEST(HostHotkeys, ATapTogglesAndAHoldIsPushToTalk) {
    const PressCase cases[] = {
        {"tap, then a second tap", 100, true, {"held", "start type 0", "released", "finish"}},
        {"hold for a second", 1000, false, {"held", "start type 0", "finish"}},
    };
    for (const PressCase& c : cases) {
        HostFixture f;
        Host host(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host.start_up());
        f.platform.keys.held.insert(k_key_f1);
        host.on_hotkey(k_hotkey_id_dictating);
        EXPECT_TRUE(host.listening()) << c.name;
        EXPECT_EQ(f.state_file(), "listening") << c.name;
        EXPECT_EQ(f.platform.timers.at(HostTimer::Listening), milliseconds(33)) << c.name;
        EXPECT_EQ(f.platform.icon.image, TrayImage::Listening) << c.name;
        EXPECT_TRUE(f.platform.keys.registered.contains(k_hotkey_id_escape)) << c.name;
        for (int at = 33; at < 1500; at += 33) {
            f.advance(milliseconds(33));
            if (at >= c.release_ms && !f.platform.keys.held.empty()) {
                f.platform.keys.held.clear();
                host.on_hotkey_release(k_hotkey_id_dictating);
            }
            host.on_timer(HostTimer::Listening);
        }
        if (c.second_press) {
            EXPECT_TRUE(host.listening()) << c.name << ": a tap keeps listening";
            host.on_hotkey(k_hotkey_id_dictating);
        }
        EXPECT_FALSE(host.listening()) << c.name;
        EXPECT_EQ(host.press(), PressKind::None) << c.name;
        EXPECT_EQ(f.dictation.calls, c.calls) << c.name;
        EXPECT_EQ(f.state_file(), "idle") << c.name;
        EXPECT_FALSE(f.platform.timers.contains(HostTimer::Listening)) << c.name;
        EXPECT_FALSE(f.platform.keys.registered.contains(k_hotkey_id_escape)) << c.name;
    }
}

TEST(HostHotkeys, ARefusedStartOpensThePageAndWarnsOncePerMinute) {
    HostFixture f;
    f.settings.model = "";
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    host.on_hotkey(k_hotkey_id_dictating);
    EXPECT_EQ(host.press(), PressKind::None);
    EXPECT_FALSE(host.listening());
    EXPECT_TRUE(f.dictation.calls.empty());
    EXPECT_EQ(f.pages, std::vector<SettingsPage>{SettingsPage::Models});
    EXPECT_EQ(f.platform.icon.notices, (std::vector<FakeNotice>{{NoticeStyle::Warning, "Orlato cannot dictate yet",
                                                                  "Choose a speech model to start dictating."}}));
    f.advance(std::chrono::seconds(20));
    host.on_hotkey(k_hotkey_id_dictating);
    EXPECT_EQ(f.pages.size(), 1u);
    EXPECT_EQ(f.platform.icon.notices.size(), 1u);
    // A memo needs no model.
    f.settings.hotkey_memo = Hotkey{0x73};
    f.file_settings = f.settings;
    f.file_changed(host);
    host.on_hotkey(k_hotkey_id_memo);
    EXPECT_EQ(f.dictation.calls, (Calls{"apply", "released", "start memo 0"}));
}

TEST(HostHotkeys, EscapeCancelsAndEnterFinishesWithEnter) {
    HostFixture f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    host.on_hotkey(k_hotkey_id_dictating);
    EXPECT_TRUE(f.platform.keys.registered.contains(k_hotkey_id_enter));
    host.on_hotkey(k_hotkey_id_escape);
    EXPECT_FALSE(host.listening());
    host.on_hotkey(k_hotkey_id_dictating);
    host.on_hotkey(k_hotkey_id_enter);
    EXPECT_EQ(f.dictation.calls,
              (Calls{"released", "start type 0", "cancel", "released", "start type 0", "enter", "finish"}));
    EXPECT_EQ(host.press(), PressKind::None);
}

TEST(HostDictation, AnEndedDictationStopsListeningAndItsErrorIsShown) {
    HostFixture f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    host.on_hotkey(k_hotkey_id_dictating);
    f.dictation.ended = true;
    SessionError error;
    error.message = "transcription failed: the engine stopped";
    f.dictation.errors.push_back(error);
    f.sessions_changed(host);
    EXPECT_FALSE(host.listening());
    EXPECT_EQ(host.press(), PressKind::None);
    EXPECT_EQ(f.platform.icon.notices.back(),
              (FakeNotice{NoticeStyle::Warning, "Orlato stopped listening", "transcription failed: the engine stopped"}));

    f.dictation.outcomes.push_back(MemoSavedOutcome{"/memos/Memo.mp3", 3, true, std::nullopt});
    f.sessions_changed(host);
    EXPECT_EQ(f.platform.icon.notices.back(),
              (FakeNotice{NoticeStyle::Information, "Voice memo saved", "Memo.mp3 (3 s). Paste it anywhere with Ctrl+V."}));
    host.on_tray({TrayAction::Kind::NoticeClicked});
    EXPECT_EQ(f.opened_folders, std::vector<std::filesystem::path>{"/memos"});
}

TEST(HostMenu, MessagesPostedWhileTheMenuIsOpenArePostedAgainOnceAfterIt) {
    HostFixture f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    f.platform.posted.clear();
    f.platform.icon.during_menu = [&] {
        for (HostMessage message : {HostMessage::Quit, HostMessage::Work, HostMessage::Work,
                                    HostMessage::TrayEvent})
            host.on_message_during_menu(message);
    };
    f.platform.icon.menu_answer = k_menu_quit;
    host.on_tray({TrayAction::Kind::OpenMenu});
    EXPECT_EQ(f.platform.posted, (std::vector<HostMessage>{HostMessage::Work, HostMessage::Quit,
                                                           HostMessage::TrayEvent}));
    EXPECT_TRUE(f.platform.quitted);
    ASSERT_EQ(f.platform.icon.menus_shown.size(), 1u);
    EXPECT_EQ(f.platform.icon.menus_shown[0].front().text, "Ready · F1");
    EXPECT_EQ(f.platform.icon.menu_source().front().text, "Ready · F1") << "the tray host asks for the same menu";
}

TEST(HostMenu, ChoosingAMicrophoneSavesItAndAppliesIt) {
    HostFixture f;
    f.services.devices.list_microphones = []() -> Result<std::vector<Microphone>> {
        return std::vector<Microphone>{{"mic-a", "Desk microphone"}};
    };
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    host.menu();
    host.on_tray({TrayAction::Kind::Chosen, k_menu_first_microphone});
    ASSERT_EQ(f.saves.size(), 1u);
    EXPECT_EQ(f.saves[0].microphone, "mic-a");
    EXPECT_EQ(f.dictation.calls, Calls{"apply"});
    f.services.settings_file.save = [](const Settings&) -> Status { return fail("saving /x/settings.ini: disk full"); };
    host.on_tray({TrayAction::Kind::Chosen, k_menu_default_microphone});
    EXPECT_EQ(f.platform.icon.notices.back(),
              (FakeNotice{NoticeStyle::Warning, "Settings not saved", "saving /x/settings.ini: disk full"}));
}

TEST(HostSettingsFile, AnEditIsAppliedAndAnUnreadableFileKeepsTheSettings) {
    HostFixture f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    Settings edited = f.settings;
    edited.hotkey = Hotkey{0x77};
    f.file_settings = edited;
    f.file_changed(host);
    EXPECT_EQ(host.settings(), edited);
    EXPECT_EQ(f.platform.keys.registered, (std::map<int, Hotkey>{{1, Hotkey{0x77}}, {2, Hotkey{k_key_f2}}}));
    EXPECT_EQ(f.platform.icon.tooltip, "Orlato: F8 to dictate, F2 to dictate and send\nModel: English (offline)");
    EXPECT_EQ(f.dictation.calls, Calls{"apply"});

    f.file_settings = fail("reading /x/settings.ini: Permission denied");
    f.file_changed(host);
    EXPECT_EQ(host.settings(), edited);
    EXPECT_EQ(f.log.back(),
              "re-reading the settings failed: reading /x/settings.ini: Permission denied; the settings in force stay");
}

TEST(RunHost, ASecondStartHandsOverToTheRunningHost) {
    struct Case {
        const char* name;
        std::deque<InstanceClaim> claims;
        bool host_answers;
        StartMode mode;
        std::vector<HostMessage> posted;
        int tries;
        bool ran;
    };
    using I = InstanceClaim;
    const Case cases[] = {
        {"a running host shows its settings", {I::HeldByAnother}, true, StartMode::ShowSettings,
         {HostMessage::ShowWindow}, 1, false},
        {"a background start shows nothing", {I::HeldByAnother}, true, StartMode::Background, {}, 1, false},
        {"an ending host lets go", {I::HeldByAnother, I::HeldByAnother, I::Claimed}, false, StartMode::Background, {},
         3, true},
        {"a host that never answers is given 5 s", {I::HeldByAnother}, false, StartMode::ShowSettings,
         {HostMessage::ShowWindow}, 51, false},
    };
    for (const Case& c : cases) {
        HostFixture f;
        f.platform.claims = c.claims;
        f.running_host_found = c.host_answers;
        bool ran = false;
        f.platform.script = [&](HostHandler&) -> Status {
            ran = true;
            return {};
        };
        EXPECT_TRUE(run_host(f.settings, f.services, c.mode)) << c.name;
        EXPECT_EQ(f.posted_to_running, c.posted) << c.name;
        EXPECT_EQ(f.platform.claim_tries, c.tries) << c.name;
        EXPECT_EQ(ran, c.ran) << c.name;
        if (!c.ran) {
            EXPECT_EQ(f.log, Calls{"Orlato is already running"}) << c.name;
        }
    }
}

TEST(RunHost, ShutsDownInOrderAfterTheLoop) {
    HostFixture f;
    f.platform.script = [&](HostHandler& handler) -> Status {
        handler.on_hotkey(k_hotkey_id_dictating);
        f.platform.keys.calls.clear();
        return fail("the X server went away");
    };
    auto ran = run_host(f.settings, f.services, StartMode::Background);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "the X server went away");
    EXPECT_EQ(f.state_file(), "idle");
    EXPECT_EQ(f.platform.keys.calls, (Calls{"-1", "-2", "-5", "-6"}));
    EXPECT_FALSE(f.platform.icon.shown);
    EXPECT_TRUE(f.platform.timers.empty());
}

}  // namespace
}  // namespace orlato
