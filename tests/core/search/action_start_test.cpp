#include "core/search/action_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/fake_desktop.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr WindowHandle k_chat = 10, k_chat_field = 11;

class ActionDeliveryTest : public ::testing::Test {
protected:
    ActionDeliveryTest() {
        desktop.add_window(k_chat, {k_no_window, 1, "Chat", "chat.exe"});
        desktop.add_window(k_chat_field, {k_chat, 1, "Chrome_RenderWidgetHostHWND", "chat.exe"});
        desktop.set_thread_focus(1, k_chat_field);
        desktop.set_foreground(k_chat);
        desktop.set_clipboard_text("what the user copied");
    }

    ActionDelivery delivery() {
        return {[this]() -> Result<std::unique_ptr<Desktop>> { return desktop.another_handle(); },
                [this](std::string_view text) -> Status {
                    if (copy_failure) return fail(*copy_failure);
                    copied.emplace_back(text);
                    return {};
                }};
    }

    FakeDesktop desktop;
    std::vector<std::string> copied;
    std::optional<std::string> copy_failure;
};

TEST_F(ActionDeliveryTest, TypesOneLineIntoTheWindowInFront) {
    EXPECT_EQ(deliver_action_output(ActionThen::Type, "result text", delivery()), std::nullopt);
    EXPECT_EQ(desktop.text_of(k_chat_field), "result text");
    EXPECT_TRUE(copied.empty());
}

TEST_F(ActionDeliveryTest, PastesSeveralLinesAndGivesTheClipboardBack) {
    EXPECT_EQ(deliver_action_output(ActionThen::Type, "first\nsecond", delivery()), std::nullopt);
    EXPECT_EQ(desktop.text_of(k_chat_field), "first\nsecond");
    EXPECT_EQ(desktop.clipboard_text_now(), "what the user copied");
}

TEST_F(ActionDeliveryTest, TypesSeveralLinesWithSoftBreaksWhenThePasteCannotBeDone) {
    desktop.lock_clipboard(true);
    EXPECT_EQ(deliver_action_output(ActionThen::Type, "first\nsecond", delivery()), std::nullopt);
    const std::vector<FakeEvent> events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, FakeEvent::Kind::Input);
    EXPECT_TRUE(events[0].soft_breaks);
}

TEST_F(ActionDeliveryTest, CopiesWithWindowsLineBreaks) {
    EXPECT_EQ(deliver_action_output(ActionThen::Copy, "first\nsecond\n\nfourth", delivery()), std::nullopt);
    EXPECT_EQ(copied, (std::vector<std::string>{"first\r\nsecond\r\n\r\nfourth"}));
    EXPECT_TRUE(desktop.events().empty());
}

TEST_F(ActionDeliveryTest, HandsNothingOnForAnEmptyOutputOrThenNothing) {
    for (auto [then, output] : {std::pair{ActionThen::Type, ""}, std::pair{ActionThen::Copy, ""},
                                std::pair{ActionThen::Nothing, "words"}}) {
        EXPECT_EQ(deliver_action_output(then, output, delivery()), std::nullopt);
    }
    EXPECT_TRUE(desktop.events().empty());
    EXPECT_TRUE(copied.empty());
}

TEST_F(ActionDeliveryTest, ReportsAStepThatFailedAsNotDelivered) {
    copy_failure = "the clipboard is held by another program";
    EXPECT_EQ(deliver_action_output(ActionThen::Copy, "x", delivery()),
              not_delivered_failure("the clipboard is held by another program"));

    desktop.fail_input(InputFailure::not_all_accepted(0, 2, "access denied"));
    std::optional<ActionFailure> typed = deliver_action_output(ActionThen::Type, "x", delivery());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->reason, ActionFailureReason::NotDelivered);
    EXPECT_EQ(typed->text,
              "What it wrote could not be passed on: Windows accepted 0 of 2 key events: access denied");

    ActionDelivery no_desktop{
        []() -> Result<std::unique_ptr<Desktop>> { return fail("opening the X display failed: no display"); },
        nullptr};
    EXPECT_EQ(deliver_action_output(ActionThen::Type, "x", no_desktop),
              not_delivered_failure("opening the X display failed: no display"));
}

// --- start_action and the results queue

struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void add() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool wait_for(int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= wanted; });
    }
};

Action copy_action(std::string name) {
    Action action;
    action.name = std::move(name);
    action.then = ActionThen::Copy;
    action.program = "tool";
    return action;
}

TEST(StartAction, RunsOnItsThreadHandsTheOutputOnAndReports) {
    ActionResults results;
    Counter notified;
    results.set_notify([&] { notified.add(); });
    std::mutex mutex;
    std::vector<std::string> copied, run_with;
    ActionServices services{[&](const Action& action, std::string_view text) -> ActionRun {
                                std::lock_guard lock(mutex);
                                run_with.push_back(action.name + ": " + std::string(text));
                                if (action.name == "Broken") return std::unexpected(timed_out_failure(10));
                                return "out\nput";
                            },
                            {nullptr, [&](std::string_view text) -> Status {
                                 std::lock_guard lock(mutex);
                                 copied.emplace_back(text);
                                 return {};
                             }}};

    EXPECT_EQ(start_action(copy_action("Real"), "spoken", ActionRunKind::Real, results, services),
              std::nullopt);
    ASSERT_TRUE(notified.wait_for(1));
    EXPECT_EQ(start_action(copy_action("Tested"), k_action_test_text, ActionRunKind::Test, results, services),
              std::nullopt);
    ASSERT_TRUE(notified.wait_for(2));
    EXPECT_EQ(start_action(copy_action("Broken"), "spoken", ActionRunKind::Real, results, services),
              std::nullopt);
    ASSERT_TRUE(notified.wait_for(3));

    std::vector<ActionResult> taken = results.take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].name, "Real");
    EXPECT_EQ(taken[0].kind, ActionRunKind::Real);
    EXPECT_EQ(taken[0].run, ActionRun("out\nput"));
    EXPECT_EQ(taken[1].kind, ActionRunKind::Test);
    EXPECT_EQ(taken[2].run, std::unexpected(timed_out_failure(10)));
    EXPECT_TRUE(results.take().empty());
    std::lock_guard lock(mutex);
    // Only the real run that worked was handed on; a test run only reports.
    EXPECT_EQ(copied, (std::vector<std::string>{"out\r\nput"}));
    EXPECT_EQ(run_with, (std::vector<std::string>{"Real: spoken", "Tested: This is a test from Orlato.",
                                                  "Broken: spoken"}));
}

TEST(StartAction, AFailedHandOverBecomesTheRunsResult) {
    ActionResults results;
    Counter notified;
    results.set_notify([&] { notified.add(); });
    ActionServices services{[](const Action&, std::string_view) -> ActionRun { return "output"; },
                            {nullptr, [](std::string_view) -> Status { return fail("clipboard busy"); }}};
    start_action(copy_action("Copier"), "spoken", ActionRunKind::Real, results, services);
    ASSERT_TRUE(notified.wait_for(1));
    std::vector<ActionResult> taken = results.take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].run, std::unexpected(not_delivered_failure("clipboard busy")));
}

TEST(StartAction, ResultsOutliveARunStillGoingWhenTheOwnerGoes) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    auto results = std::make_unique<ActionResults>();
    int notified = 0;
    results->set_notify([&] { ++notified; });
    ActionServices services{[&](const Action&, std::string_view) -> ActionRun {
                                std::unique_lock lock(mutex);
                                changed.wait(lock, [&] { return release; });
                                return "late";
                            },
                            {}};
    start_action(copy_action("Slow"), "x", ActionRunKind::Test, *results, services);
    results.reset();  // the host shuts down while the program still runs
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(notified, 0);
}

TEST(ActionReports, RealRunNoticeOnlyForAFailure) {
    EXPECT_EQ(report_real_run({"Notes", ActionRunKind::Real, "typed"}), std::nullopt);
    EXPECT_EQ(report_real_run({"Notes", ActionRunKind::Real, std::unexpected(timed_out_failure(60))}),
              (Notice{"Notes did not work", "It took longer than 60 seconds and was stopped.", true}));
}

TEST(ActionReports, TestRunLineShowsTheOutputOnOneShortLine) {
    const std::string long_output(170, 'a');
    struct Case {
        ActionRun run;
        TestRunReport expected;
    };
    const Case cases[] = {
        {"", {true, "Notes worked."}},
        {" \n\t ", {true, "Notes worked."}},
        {"Saved  to\n\nNotes.txt", {true, "Notes worked. It wrote: Saved to Notes.txt"}},
        {long_output, {true, "Notes worked. It wrote: " + long_output.substr(0, 160) + "..."}},
        {std::string(160, 'b'), {true, "Notes worked. It wrote: " + std::string(160, 'b')}},
        {std::unexpected(ended_with_error_failure(1, "no such file")),
         {false, "Notes did not work. The program ended with exit code 1.\n It said: no such file"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_test_run({"Notes", ActionRunKind::Test, c.run}), c.expected);
}

}  // namespace
}  // namespace orlato
