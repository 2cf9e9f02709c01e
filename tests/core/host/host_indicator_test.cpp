#include <gtest/gtest.h>

#include "core/host/host_fixture.h"
#include "fakes/fake_desktop.h"

namespace orlato {
namespace {

struct IndicatorHost {
    IndicatorHost() {
        f.platform.indicators.screens = {MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}};
        f.platform.indicators.foreground = ScreenRect{100, 100, 900, 700};
        f.platform.indicators.caret_answer = CaretLookup{CaretLookup::Kind::Caret, {300, 200, 302, 218}};
        f.settings.hotkey_memo = Hotkey{0x73};
    }
    IndicatorState normal() const { return host->indicators().for_mode(DictationMode::Type)->state(); }
    IndicatorState large() const { return host->indicators().for_mode(DictationMode::Memo)->state(); }
    FakeIndicatorSurface& surface(std::size_t index) { return *f.platform.indicators.surfaces.at(index); }
    void start() {
        host = std::make_unique<Host>(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host->start_up());
    }
    // Runs the indicator windows' own timers until both are hidden.
    void let_timers_run() {
        for (int step = 0; step < 2000; ++step) {
            bool fired = false;
            for (FakeIndicatorSurface* window : f.platform.indicators.surfaces)
                fired = window->fire_timer() || fired;
            if (!fired) return;
        }
    }

    HostFixture f;
    std::unique_ptr<Host> host;
};

TEST(HostIndicator, ADictationShowsThePillAtTheCaretSweepsAfterTheStopAndFadesWhenDone) {
    IndicatorHost h;
    h.start();
    ASSERT_EQ(h.f.platform.indicators.surfaces.size(), 2u) << "both windows are made at start-up";
    EXPECT_EQ(h.normal(), IndicatorState::Hidden);

    h.f.dictation.level = 20000;
    h.host->on_hotkey(k_hotkey_id_dictating);
    h.host->on_hotkey_release(k_hotkey_id_dictating);  // a tap
    EXPECT_EQ(h.normal(), IndicatorState::Listening);
    EXPECT_EQ(h.large(), IndicatorState::Hidden);
    // The first frame is made with the start, below the caret.
    ASSERT_EQ(h.surface(0).presents, 1);
    EXPECT_TRUE(h.surface(0).visible);
    const ScreenPoint first = h.surface(0).last_position;
    EXPECT_GT(first.y, 200 - 20);
    for (int tick = 0; tick < 6; ++tick) h.host->on_timer(HostTimer::Listening);
    EXPECT_EQ(h.surface(0).presents, 7);
    EXPECT_EQ(h.surface(0).last_alpha, 255) << "fully faded in after four ticks";

    // The stop: the pill sweeps while the dictation types its last words.
    h.f.dictation.finishing = true;
    h.host->on_hotkey(k_hotkey_id_dictating);
    EXPECT_EQ(h.normal(), IndicatorState::Finishing);
    h.host->on_timer(HostTimer::Listening);
    EXPECT_EQ(h.surface(0).presents, 7) << "no listening ticks after the stop";
    h.f.platform.indicators.surfaces[0]->fire_timer();
    EXPECT_EQ(h.surface(0).presents, 8);

    h.f.dictation.finishing = false;
    h.f.sessions_changed(*h.host);
    EXPECT_EQ(h.normal(), IndicatorState::FadingOut);
    h.let_timers_run();
    EXPECT_EQ(h.normal(), IndicatorState::Hidden);
    EXPECT_FALSE(h.surface(0).visible);
    EXPECT_EQ(h.surface(1).presents, 0) << "the large pill never showed";

    h.host->shut_down();
    EXPECT_TRUE(h.host->indicators().for_mode(DictationMode::Type) == nullptr);
}

TEST(HostIndicator, ModesThatDoNotTypeUseTheLargePillAndANewDictationFadesTheOldOne) {
    IndicatorHost h;
    h.start();
    h.host->on_hotkey(k_hotkey_id_memo);
    h.host->on_hotkey_release(k_hotkey_id_memo);  // a tap
    h.host->on_timer(HostTimer::Listening);
    EXPECT_EQ(h.large(), IndicatorState::Listening);
    EXPECT_EQ(h.normal(), IndicatorState::Hidden);
    // Near the bottom of the screen, centred on the work area.
    const IndicatorImage& image = h.surface(1).last_image;
    EXPECT_NEAR(h.surface(1).last_position.x + image.width / 2, 960, 2);
    EXPECT_GT(h.surface(1).last_position.y, 900);

    // The memo is still being saved when the user starts typing.
    h.f.dictation.finishing = true;
    h.f.advance(std::chrono::seconds(1));
    h.host->on_hotkey(k_hotkey_id_memo);
    EXPECT_EQ(h.large(), IndicatorState::Finishing);
    h.f.advance(std::chrono::seconds(1));
    h.host->on_hotkey(k_hotkey_id_dictating);
    EXPECT_EQ(h.normal(), IndicatorState::Listening);
    EXPECT_EQ(h.large(), IndicatorState::FadingOut);

    // Escape fades whatever shows.
    h.host->on_hotkey(k_hotkey_id_escape);
    EXPECT_EQ(h.normal(), IndicatorState::FadingOut);
    h.let_timers_run();
    EXPECT_EQ(h.normal(), IndicatorState::Hidden);
    EXPECT_EQ(h.large(), IndicatorState::Hidden);
}

TEST(HostIndicator, ADictationThatEndsByItselfTakesItsPillAlong) {
    struct Case {
        const char* name;
        bool still_typing;
        IndicatorState after;
    };
    for (const Case& c :
         {Case{"silence stop, nothing left to type", false, IndicatorState::FadingOut},
          Case{"silence stop, the last words still typing", true, IndicatorState::Finishing}}) {
        IndicatorHost h;
        h.start();
        h.host->on_hotkey(k_hotkey_id_dictating);
        h.f.dictation.ended = true;
        h.f.dictation.finishing = c.still_typing;
        h.host->on_timer(HostTimer::Listening);
        EXPECT_FALSE(h.host->listening()) << c.name;
        EXPECT_EQ(h.normal(), c.after) << c.name;
    }
}

TEST(HostIndicator, WithoutItsWindowsTheHostDictatesAndSaysWhy) {
    struct Case {
        const char* name;
        std::optional<std::string> window_failure;
        bool desktop;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the window cannot be made",
         "no 32-bit colour visual",
         true,
         {"creating the indicator window failed: no 32-bit colour visual",
          "creating the indicator window failed: no 32-bit colour visual"}},
        {"a desktop without indicator windows", std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        IndicatorHost h;
        h.f.platform.indicators.window_failure = c.window_failure;
        h.f.platform.with_indicators = c.desktop;
        h.start();
        EXPECT_EQ(h.f.log, c.log) << c.name;
        EXPECT_EQ(h.host->indicators().for_mode(DictationMode::Type), nullptr) << c.name;
        h.host->on_hotkey(k_hotkey_id_dictating);
        EXPECT_TRUE(h.host->listening()) << c.name;
        h.host->on_timer(HostTimer::Listening);
        h.host->on_hotkey(k_hotkey_id_escape);
        EXPECT_FALSE(h.host->listening()) << c.name;
    }
}

// The listening tick wakes the host only for what is periodic: the pill's
// level bars, or, without a pill, the watch on the target window that keeps
// Escape and Enter to it; a stop ends it either way.
TEST(HostIndicator, TheListeningTickRunsOnlyForWhatIsPeriodic) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool pill;
        bool desktop;
        bool keep_window;
        std::optional<milliseconds> period;
    };
    const Case cases[] = {
        {"the pill shows its level bars", true, true, true, milliseconds(33)},
        {"no pill: only the target window is watched", false, true, true, milliseconds(100)},
        {"no pill, and keep_window off", false, true, false, std::nullopt},
        {"no pill, and no desktop to ask", false, false, true, std::nullopt},
    };
    constexpr WindowHandle target = 7, other = 9;
    for (const Case& c : cases) {
        IndicatorHost h;
        h.f.platform.with_indicators = c.pill;
        h.f.settings.keep_window = c.keep_window;
        FakeDesktop* desktop = nullptr;
        if (c.desktop) {
            h.f.services.devices.open_desktop = [&desktop]() -> Result<std::unique_ptr<Desktop>> {
                auto made = std::make_unique<FakeDesktop>();
                made->add_window(target, {});
                made->add_window(other, {});
                made->set_foreground(target);
                desktop = made.get();
                return made;
            };
        }
        h.start();
        h.host->on_hotkey(k_hotkey_id_dictating);
        h.host->on_hotkey_release(k_hotkey_id_dictating);  // a tap
        ASSERT_TRUE(h.host->listening()) << c.name;
        const auto& timers = h.f.platform.timers;
        const auto running = [&]() -> std::optional<milliseconds> {
            if (auto found = timers.find(HostTimer::Listening); found != timers.end()) return found->second;
            return std::nullopt;
        };
        EXPECT_EQ(running(), c.period) << c.name;
        EXPECT_TRUE(h.f.platform.keys.registered.contains(k_hotkey_id_escape)) << c.name;

        if (c.desktop && c.keep_window) {
            // The user turns to another window: Escape is theirs again
            // within the watch's 100 ms, whichever period the tick has.
            desktop->set_foreground(other);
            const milliseconds step = c.period.value_or(milliseconds(100));
            bool released = false;
            for (milliseconds waited{0}; waited < milliseconds(100) && !released; waited += step) {
                h.f.advance(step);
                h.host->on_timer(HostTimer::Listening);
                released = !h.f.platform.keys.registered.contains(k_hotkey_id_escape);
            }
            EXPECT_TRUE(released) << c.name;
            desktop->set_foreground(target);
            h.f.advance(milliseconds(100));
            h.host->on_timer(HostTimer::Listening);
            EXPECT_TRUE(h.f.platform.keys.registered.contains(k_hotkey_id_escape)) << c.name;
        }

        h.host->on_hotkey(k_hotkey_id_dictating);
        EXPECT_FALSE(h.host->listening()) << c.name;
        EXPECT_EQ(running(), std::nullopt) << c.name << ": nothing ticks after the stop";
    }
}

}  // namespace
}  // namespace orlato
