#include <gtest/gtest.h>

#include <set>

#include "core/host/hotkey_press.h"
#include "core/host/hotkey_roles.h"
#include "fakes/fake_host_platform.h"

namespace orlato {
namespace {

using std::chrono::milliseconds;

// The key comes up `release_ms` after the press.
struct ReleaseCase {
    const char* name;
    int release_ms;
    PressKind after;
    ReleaseStep step;
};

TEST(PressState, ATapLatchesAndAHoldStopsOnRelease) {
    const ReleaseCase cases[] = {
        {"quick tap", 80, PressKind::Latched, ReleaseStep::Latch},
        {"tap of 300 ms", 300, PressKind::Latched, ReleaseStep::Latch},
        {"tap just before the threshold", 349, PressKind::Latched, ReleaseStep::Latch},
        {"hold of a second", 1000, PressKind::None, ReleaseStep::Stop},
        {"hold just past the threshold", 360, PressKind::None, ReleaseStep::Stop},
        {"hold of exactly the threshold", 350, PressKind::None, ReleaseStep::Stop},
    };
    for (const ReleaseCase& c : cases) {
        PressState press;
        const HostClock::time_point start{};
        ASSERT_EQ(press.press(k_key_f1, start), PressStep::Start) << c.name;
        const ReleaseStep step = press.release(k_key_f1, start + milliseconds(c.release_ms));
        EXPECT_EQ(press.kind(), c.after) << c.name;
        EXPECT_EQ(step, c.step) << c.name;
    }
}

TEST(PressState, PressesStartIgnoreAndStopByState) {
    PressState press;
    const HostClock::time_point start{};
    EXPECT_EQ(press.press(k_key_f1, start), PressStep::Start);
    EXPECT_EQ(press.press(k_key_f1, start + milliseconds(10)), PressStep::Ignore) << "repeat while pressed";
    EXPECT_EQ(press.release(k_key_f2, start + milliseconds(1000)), ReleaseStep::Nothing)
        << "another hotkey's key is not the one held";
    EXPECT_EQ(press.kind(), PressKind::Pressed);
    EXPECT_EQ(press.release(k_key_f1, start + milliseconds(33)), ReleaseStep::Latch);
    EXPECT_EQ(press.release(k_key_f1, start + milliseconds(66)), ReleaseStep::Nothing)
        << "latched waits for the next press";
    EXPECT_EQ(press.press(k_key_f1, start + milliseconds(2000)), PressStep::Stop);
    EXPECT_EQ(press.kind(), PressKind::None);
    EXPECT_EQ(press.release(k_key_f1, start + milliseconds(2100)), ReleaseStep::Nothing)
        << "the release of the stopping press";

    press.latch();  // a start from the control pipe
    EXPECT_EQ(press.press(k_key_f1, start), PressStep::Stop);
}

struct TemporaryFixture {
    FakeHotkeys keys;
    std::vector<std::string> log;
    TemporaryHotkeys temporary{keys, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST(TemporaryHotkeys, EscapeAndEnterFollowTheDictation) {
    TemporaryFixture f;
    f.temporary.update({.dictation_active = true, .finishing = false, .listening_for_text = true, .in_front = true});
    EXPECT_EQ(f.keys.registered, (std::map<int, Hotkey>{{5, Hotkey{27}}, {6, Hotkey{13}}}));

    // Another window in front (keep_window): both keep their ordinary meaning there.
    f.temporary.update({.dictation_active = true, .finishing = false, .listening_for_text = true, .in_front = false});
    EXPECT_TRUE(f.keys.registered.empty());

    // Finished with Enter: Enter stays taken until the typing is done.
    f.temporary.update({.dictation_active = true, .finishing = false, .listening_for_text = true, .in_front = true});
    f.temporary.set_enter_finished();
    f.temporary.update({.dictation_active = true, .finishing = true, .listening_for_text = false, .in_front = true});
    EXPECT_TRUE(f.keys.registered.contains(6));
    f.temporary.update({.dictation_active = false, .finishing = false, .listening_for_text = false, .in_front = true});
    EXPECT_TRUE(f.keys.registered.empty());
}

TEST(TemporaryHotkeys, EnterIsReleasedWhileThePausesLast) {
    TemporaryFixture f;
    f.temporary.set_enter_wanted(true);
    f.temporary.set_enter_paused(true);
    EXPECT_FALSE(f.keys.registered.contains(6));
    f.temporary.set_enter_paused(false);
    EXPECT_TRUE(f.keys.registered.contains(6));
    EXPECT_EQ(f.keys.calls, (std::vector<std::string>{"+6", "-6", "+6"}));
    // Not wanted any more clears the pause too.
    f.temporary.set_enter_paused(true);
    f.temporary.set_enter_wanted(false);
    f.temporary.set_enter_wanted(true);
    EXPECT_TRUE(f.keys.registered.contains(6));
}

TEST(TemporaryHotkeys, ARefusedEscapeIsLoggedAndTriedAgain) {
    TemporaryFixture f;
    f.keys.taken.push_back(Hotkey{27});
    f.temporary.set_escape_wanted(true);
    EXPECT_FALSE(f.temporary.escape_registered());
    EXPECT_EQ(f.log, (std::vector<std::string>{"Escape is taken by another program and will not cancel dictation"}));
    f.keys.taken.clear();
    f.temporary.set_escape_wanted(true);
    EXPECT_TRUE(f.temporary.escape_registered());
}

}  // namespace
}  // namespace orlato
