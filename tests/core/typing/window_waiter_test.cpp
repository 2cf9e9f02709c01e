/*
 * Checks what happens to text that is still waiting when a dictation ends, and also the small tool
 * that types a given text after a pause. A finished Typer hands its queue to a WindowWaiter, which
 * watches for the target window through a desktop handle of its own and types the texts in order
 * once that window is in front. The text is dropped if the window closes, 30 minutes pass, typing
 * fails, the dictation is cancelled or there is no waiter. Tests call join_all before they look at
 * the events, since the waiting goes on apart from the test's own calls.
 */
#include "core/typing/window_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/typing/type_tool.h"
#include "core/typing/typer.h"
#include "core/typing/typing_fixture.h"

namespace orlato {
namespace {

using namespace testing_desktop;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class WindowWaiterTest : public testing::Test {
protected:
    WindowWaiterTest() {
        add_standard_windows(desktop);
        desktop.set_foreground(k_modern);
    }
    // A dictation into the modern app that ended while the browser was in
    // front, leaving two texts waiting.
    void dictate_and_finish(WindowWaiter* waiter) {
        // The modern app takes no messages, so both texts are sure to queue while the browser is
        // in front.
        TyperHooks hooks;
        hooks.waiter = waiter;
        Typer typer(desktop, capture_target(desktop), hooks);
        desktop.set_foreground(k_browser);
        ASSERT_TRUE(typer.type_text(0, "first"));
        ASSERT_TRUE(typer.type_text(2, " second\nline", LineBreaks::Soft));
        ASSERT_EQ(typer.queued().size(), 2u);
        typer.finish_typer();
        // Holds with and without a waiter: the queue is either handed over or dropped, and the
        // typer keeps nothing.
        EXPECT_FALSE(typer.has_queued());
    }

    FakeDesktop desktop;
    // Declared after desktop and therefore destroyed before it, as the handles it asks for come
    // from that desktop.
    WindowWaiter waiter{[this]() -> Result<std::unique_ptr<Desktop>> { return desktop.another_handle(); }};
};

TEST_F(WindowWaiterTest, WaitingTextIsTypedOnceTheTargetIsInFront) {
    // Scheduled before the dictation, because the fake time runs on while the waiter polls.
    desktop.at(10min, [](FakeDesktop& d) { d.set_foreground(k_modern); });
    dictate_and_finish(&waiter);
    waiter.join_all();
    EXPECT_EQ(event_lines(desktop), (Lines{"input 301 erase=0 first", "input 301 erase=2  second\nline soft"}));
    ASSERT_EQ(desktop.events().size(), 2u);
    EXPECT_GE(desktop.events()[0].at, 10min);
    // The window may be noticed up to 100 ms late, which leaves room for the polling step. The
    // erase counts and the soft break above must survive the hand-over.
    EXPECT_LT(desktop.events()[0].at, 10min + 100ms);
}

TEST_F(WindowWaiterTest, WaitingTextIsDroppedWhenTheWindowClosesOrTimeRunsOut) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> script;
        // The end of the wait plus 100 ms: 5 s gives 5100, and 30 minutes are 1,800,000 ms, which
        // gives 1,800,100. The window that comes to the front at 31 minutes is thus never reached.
        std::chrono::milliseconds ends_by;
    };
    const Case cases[] = {
        {"closed", [](FakeDesktop& d) { d.at(5s, [](FakeDesktop& f) { f.close_window(k_modern); }); }, 5100ms},
        {"30 minutes pass", [](FakeDesktop& d) { d.at(31min, [](FakeDesktop& f) { f.set_foreground(k_modern); }); },
         1800100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        add_standard_windows(fresh);
        fresh.set_foreground(k_modern);
        c.script(fresh);
        {
            WindowWaiter own([&]() -> Result<std::unique_ptr<Desktop>> { return fresh.another_handle(); });
            TyperHooks hooks;
            hooks.waiter = &own;
            Typer typer(fresh, capture_target(fresh), hooks);
            fresh.set_foreground(k_browser);
            ASSERT_TRUE(typer.type_text(0, "lost"));
            typer.finish_typer();
            own.join_all();
        }
        EXPECT_TRUE(fresh.events().empty());
        EXPECT_LT(fresh.elapsed(), c.ends_by);
    }
}

TEST_F(WindowWaiterTest, TypingErrorDropsTheRest) {
    desktop.at(1s, [](FakeDesktop& d) {
        d.set_foreground(k_modern);
        // Set in the same step as the foreground change, so the first of the two waiting texts
        // already meets the refusal.
        d.fail_input(InputFailure::not_all_accepted(0, 10, "Access is denied."));
    });
    dictate_and_finish(&waiter);
    waiter.join_all();
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(WindowWaiterTest, WithoutAWaiterOrWhenCancelledTheTextIsDropped) {
    dictate_and_finish(nullptr);
    // Lives outside the block, so it still exists when join_all runs after the typer is gone.
    std::atomic<bool> cancelled{false};
    {
        desktop.set_foreground(k_modern);
        TyperHooks hooks;
        hooks.cancelled = &cancelled;
        hooks.waiter = &waiter;
        Typer typer(desktop, capture_target(desktop), hooks);
        desktop.set_foreground(k_browser);
        ASSERT_TRUE(typer.type_text(0, "cancelled"));
        // Set after the text was queued and before the hand-over, so it is the finish that has to
        // respect it.
        cancelled = true;
        typer.finish_typer();
    }
    // Brings the target to the front, so that a text kept by mistake would be typed and show up in
    // the events.
    desktop.set_foreground(k_modern);
    waiter.join_all();
    EXPECT_TRUE(desktop.events().empty());
}

TEST(TypeTool, SaysWhatToDoWaitsThreeSecondsAndTypesIntoTheFocus) {
    FakeDesktop desktop;
    add_standard_windows(desktop);
    desktop.set_foreground(k_browser);
    // The focus changes during the three-second pause. The text must land in the editor, so the
    // tool may not settle on a window when it starts.
    desktop.at(2s, [](FakeDesktop& d) { d.set_foreground(k_editor); });
    Lines printed;
    const Status typed = run_type_tool(desktop, "hello\nworld", [&](std::string_view line) {
        printed.emplace_back(line);
    });
    ASSERT_TRUE(typed);
    EXPECT_EQ(printed, (Lines{"focus the target window; typing in 3 seconds"}));
    EXPECT_EQ(desktop.elapsed(), 3s);
    EXPECT_EQ(desktop.text_of(k_editor_field), "hello\nworld");

    desktop.fail_input(InputFailure::not_all_accepted(1, 2, "Access is denied."));
    const Status failed = run_type_tool(desktop, "x", [](std::string_view) {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full_text(), "text injection failed: Windows accepted 1 of 2 key events: Access is denied.");
}

}  // namespace
}  // namespace orlato
