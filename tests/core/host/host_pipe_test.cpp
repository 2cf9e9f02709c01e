#include <gtest/gtest.h>

#include "core/host/host_fixture.h"
#include "fakes/fake_control_pipe.h"

namespace orlato {
namespace {

using Calls = std::vector<std::string>;
using Events = std::vector<PipeEvent>;
using Errors = std::vector<FakePipeError>;

PipeRequest request(PipeCommand command, std::optional<std::string> id = std::nullopt,
                    DictationMode mode = DictationMode::Type, std::uint64_t client = 7) {
    return PipeRequest{client, std::move(id), command, mode};
}

PipeStateEvent listening(DictationMode mode, std::optional<std::string> id = std::nullopt) {
    return PipeStateEvent{true, mode, std::move(id)};
}
const PipeStateEvent k_idle{};

// A host whose pipe server records what the host did with it.
struct PipeHost {
    PipeHost() {
        f.services.pipe.start = [this](std::function<void()> notify) -> Result<std::unique_ptr<PipeServer>> {
            if (refuse_start) return fail("the address is taken");
            notify_host = std::move(notify);
            ++record->started;
            return std::make_unique<FakeControlPipe>(record);
        };
        f.services.pipe.capturing_hotkey = [this] { return capturing; };
    }
    void start(Settings settings) {
        host.emplace(settings, f.services, StartMode::Background);
        ASSERT_TRUE(host->start_up());
    }
    void send(PipeRequest sent) {
        record->requests.push_back(std::move(sent));
        if (notify_host) notify_host();
        f.run_work(*host);
    }
    void settings_file(Settings changed) {
        f.file_settings = changed;
        f.file_changed(*host);
    }

    HostFixture f;
    std::shared_ptr<FakePipeRecord> record = std::make_shared<FakePipeRecord>();
    bool refuse_start = false;
    bool capturing = false;
    // What the pipe's thread calls when requests wait.
    std::function<void()> notify_host;
    std::optional<Host> host;
};

TEST(HostPipe, StartThenStopIsSeenByEveryClientWithTheStartsId) {
    PipeHost p;
    p.start(p.f.settings);
    p.send(request(PipeCommand::Start, "a1", DictationMode::Capture));
    EXPECT_TRUE(p.host->listening());
    EXPECT_EQ(p.host->press(), PressKind::Latched);
    EXPECT_EQ(p.f.dictation.started_request, request(PipeCommand::Start, "a1", DictationMode::Capture));
    p.send(request(PipeCommand::Stop, "b2"));
    EXPECT_FALSE(p.host->listening());
    EXPECT_EQ(p.f.dictation.calls, (Calls{"released", "start capture 0", "finish"}));
    EXPECT_EQ(p.record->events, (Events{listening(DictationMode::Capture, "a1"), k_idle}));
    EXPECT_TRUE(p.record->errors.empty()) << "a stop has no reply of its own";

    // A stop with nothing running does nothing at all.
    p.send(request(PipeCommand::Stop));
    EXPECT_EQ(p.f.dictation.calls.size(), 3u);
    EXPECT_EQ(p.record->events.size(), 2u);
}

TEST(HostPipe, ToggleStartsWhenIdleAndStopsWhenListening) {
    PipeHost p;
    p.start(p.f.settings);
    p.send(request(PipeCommand::Toggle, std::nullopt, DictationMode::Search));
    p.send(request(PipeCommand::Toggle, std::nullopt, DictationMode::Memo));
    EXPECT_EQ(p.f.dictation.calls, (Calls{"released", "start search 0", "finish"}));
    EXPECT_EQ(p.record->events, (Events{listening(DictationMode::Search), k_idle}));

    // A hotkey's own dictation is stopped by a toggle as well.
    p.host->on_hotkey(k_hotkey_id_dictating);
    p.send(request(PipeCommand::Toggle));
    EXPECT_FALSE(p.host->listening());
    EXPECT_EQ(p.host->press(), PressKind::None);
}

TEST(HostPipe, AStartIsRefusedWhileBusyOrWhileTheWindowTakesAKey) {
    struct Case {
        const char* name;
        bool hotkey_dictation;
        bool capturing;
        PipeCommand command;
        FakePipeError error;
    };
    const Case cases[] = {
        {"busy", true, false, PipeCommand::Start, {7, PipeErrorCode::Busy, "Orlato is listening already", "x"}},
        {"settings open", false, true, PipeCommand::Start,
         {7, PipeErrorCode::SettingsOpen, "a hotkey is being set in Orlato's settings window", "x"}},
        {"settings open, toggle", false, true, PipeCommand::Toggle,
         {7, PipeErrorCode::SettingsOpen, "a hotkey is being set in Orlato's settings window", "x"}},
    };
    for (const Case& c : cases) {
        PipeHost p;
        p.start(p.f.settings);
        if (c.hotkey_dictation) p.host->on_hotkey(k_hotkey_id_dictating);
        p.capturing = c.capturing;
        const std::size_t calls = p.f.dictation.calls.size();
        p.send(request(c.command, "x"));
        EXPECT_EQ(p.record->errors, Errors{c.error}) << c.name;
        EXPECT_EQ(p.f.dictation.calls.size(), calls) << c.name << ": nothing started or stopped";
        EXPECT_EQ(p.host->listening(), c.hotkey_dictation) << c.name;
    }
}

TEST(HostPipe, TheGatesRefusalGoesToTheClientAndTheUserAndAHotkeysToAll) {
    PipeHost p;
    Settings settings = p.f.settings;
    settings.model = "";
    p.start(settings);
    p.send(request(PipeCommand::Start, "r"));
    EXPECT_EQ(p.record->errors,
              (Errors{{7, PipeErrorCode::NoModel, "Choose a speech model to start dictating.", "r"}}));
    EXPECT_EQ(p.f.platform.icon.notices, (std::vector<FakeNotice>{{NoticeStyle::Warning, "Orlato cannot dictate yet",
                                                                    "Choose a speech model to start dictating."}}));
    EXPECT_TRUE(p.f.pages.empty()) << "a program's start does not open the settings";
    EXPECT_EQ(p.host->press(), PressKind::None);
    EXPECT_TRUE(p.record->events.empty());

    p.host->on_hotkey(k_hotkey_id_dictating);
    EXPECT_EQ(p.record->events,
              (Events{PipeErrorEvent{PipeErrorCode::NoModel, "Choose a speech model to start dictating.", {}}}));
}

TEST(HostPipe, ResultsOfTheDictationBecomeEventsWithTheRequestsId) {
    PipeHost p;
    p.start(p.f.settings);
    p.send(request(PipeCommand::Start, "c", DictationMode::Capture));
    p.record->events.clear();
    const PipeRequest started = *p.f.dictation.started_request;
    p.f.dictation.outcomes = {CapturedOutcome{"hello world", started}, CapturedOutcome{std::nullopt, std::nullopt},
                              MemoSavedOutcome{"/memos/Memo.mp3", 2.25, false, started}};
    p.f.dictation.errors = {SessionError{"transcription failed: offline", false, DictationMode::Capture, started}};
    p.f.dictation.ended = true;
    p.f.sessions_changed(*p.host);
    EXPECT_EQ(p.record->events, (Events{
                                    k_idle,
                                    PipeDictationEvent{"hello world", "c"},
                                    PipeDictationEvent{"", {}},
                                    PipeMemoEvent{"/memos/Memo.mp3", 2.25, "c"},
                                    PipeErrorEvent{PipeErrorCode::SessionFailed, "transcription failed: offline", "c"},
                                }));
}

TEST(HostPipe, TypedTextReachesClientsOnTheTickOnlyWithTranscriptsOn) {
    for (const bool transcript : {false, true}) {
        PipeHost p;
        Settings settings = p.f.settings;
        settings.api_transcript = transcript;
        p.start(settings);
        p.send(request(PipeCommand::Start, "t"));
        ASSERT_EQ(static_cast<bool>(p.f.dictation.transcript), transcript);
        if (!transcript) continue;
        p.record->events.clear();
        p.f.dictation.transcript("Hello ");
        p.f.dictation.transcript("there.");
        EXPECT_TRUE(p.record->events.empty()) << "the session's thread never reaches the pipe itself";
        p.host->on_timer(HostTimer::Listening);
        EXPECT_EQ(p.record->events, (Events{PipeTranscriptEvent{"Hello ", DictationMode::Type, 1, true, "t"},
                                            PipeTranscriptEvent{"there.", DictationMode::Type, 1, true, "t"}}));

        // Text typed after the listening ended still goes out, before the
        // state change that the end reports.
        p.send(request(PipeCommand::Stop));
        p.f.dictation.transcript("Late.");
        p.record->events.clear();
        p.f.sessions_changed(*p.host);
        EXPECT_EQ(p.record->events, (Events{PipeTranscriptEvent{"Late.", DictationMode::Type, 1, true, "t"}}));

        // The next dictation has the next number.
        p.host->on_hotkey(k_hotkey_id_dictating);
        p.f.dictation.transcript("Two");
        p.host->on_timer(HostTimer::Listening);
        EXPECT_EQ(std::get<PipeTranscriptEvent>(p.record->events.back()),
                  (PipeTranscriptEvent{"Two", DictationMode::Type, 2, true, {}}));
    }
}

TEST(HostPipe, TypedTextGoesOutWhenItsMessageArrivesWithoutATick) {
    PipeHost p;
    Settings settings = p.f.settings;
    settings.api_transcript = true;
    p.start(settings);
    p.send(request(PipeCommand::Start, "t"));
    p.record->events.clear();
    p.f.platform.posted.clear();
    p.f.dictation.transcript("Hello ");
    p.f.dictation.transcript("there.");
    EXPECT_TRUE(p.record->events.empty()) << "the session's thread never reaches the pipe itself";
    // Both pieces wait behind one wake-up of the host, which takes them all.
    ASSERT_EQ(p.f.platform.posted, (std::vector<HostMessage>{HostMessage::Work}));
    p.f.run_work(*p.host);
    EXPECT_EQ(p.record->events, (Events{PipeTranscriptEvent{"Hello ", DictationMode::Type, 1, true, "t"},
                                        PipeTranscriptEvent{"there.", DictationMode::Type, 1, true, "t"}}));
}

TEST(HostPipe, ApiEnabledStartsAndStopsTheServer) {
    PipeHost p;
    Settings settings = p.f.settings;
    settings.api_enabled = false;
    p.start(settings);
    EXPECT_EQ(p.record->started, 0);
    EXPECT_FALSE(p.host->pipe_running());

    settings.api_enabled = true;
    settings.api_transcript = true;
    p.settings_file(settings);
    EXPECT_TRUE(p.host->pipe_running());
    EXPECT_TRUE(p.f.dictation.transcript) << "the feed follows the pipe";

    settings.api_enabled = false;
    p.settings_file(settings);
    EXPECT_FALSE(p.host->pipe_running());
    EXPECT_EQ(p.record->stopped, 1);
    EXPECT_FALSE(p.f.dictation.transcript);

    // Still not running after the change: the user is told; at start-up
    // only the log says so.
    p.refuse_start = true;
    settings.api_enabled = true;
    p.settings_file(settings);
    EXPECT_FALSE(p.host->pipe_running());
    EXPECT_EQ(p.f.platform.icon.notices.back(),
              (FakeNotice{NoticeStyle::Warning, "Local API not started", "The local API could not be started."}));
    EXPECT_EQ(p.f.log.back(), "the local API did not start: the address is taken");

    PipeHost q;
    q.refuse_start = true;
    q.start(q.f.settings);
    EXPECT_FALSE(q.host->pipe_running());
    EXPECT_EQ(q.f.log.back(), "the local API did not start: the address is taken");
    EXPECT_TRUE(q.f.platform.icon.notices.empty());
}

TEST(HostPipe, ShutDownStopsTheServer) {
    PipeHost p;
    p.start(p.f.settings);
    EXPECT_EQ(p.record->started, 1);
    p.host->shut_down();
    EXPECT_EQ(p.record->stopped, 1);
    EXPECT_FALSE(p.host->pipe_running());
}

}  // namespace
}  // namespace orlato
