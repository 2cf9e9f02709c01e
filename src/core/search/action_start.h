#pragma once
// Starting an action on its own thread, "orlato-action", handing its output
// to the window in front or to the clipboard, and reporting the result back
// to the host through ActionResults. Also the texts the host shows for a
// result: the warning notice of a real run that failed, and the line the
// settings window shows after a test run.
//
// start_action and everything on ActionResults except push() are called on
// the host thread; the action threads push their results.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/dictation/dictation_types.h"
#include "core/search/action_run.h"
#include "core/settings/settings.h"
#include "core/typing/window_waiter.h"
#include "platform/desktop_session.h"

namespace orlato {

// The text a test run from the settings window is run with.
inline constexpr std::string_view k_action_test_text = "This is a test from Orlato.";
// What a test run shows of the output, in characters, before "...".
inline constexpr std::size_t k_test_output_shown = 160;
inline constexpr std::string_view k_action_thread_refused = "Windows did not let Orlato start it.";

// A real run hands the output on; a test run (the settings window's test
// button) only reports it.
enum class ActionRunKind { Real, Test };

struct ActionResult {
    std::string name;
    ActionRunKind kind = ActionRunKind::Real;
    ActionRun run;  // the output, or the failure
};

// The results of the action threads, waiting for the host. The threads are
// owned here: take() joins those that have ended.
class ActionResults {
public:
    ActionResults();
    // Joins the threads that have ended. A run still going (a program without
    // a time limit) is let go: it only touches state it shares with this
    // object and pushes no notification once this object is gone.
    ~ActionResults();
    ActionResults(const ActionResults&) = delete;
    ActionResults& operator=(const ActionResults&) = delete;

    // Called (on the pushing thread) after each push; the host posts its
    // action-results message from it. Set before the first action starts.
    void set_notify(std::function<void()> notify);
    // Any thread.
    void push(ActionResult result);
    // Every result so far, oldest first.
    std::vector<ActionResult> take();

    // Runs the work on a new thread "orlato-action" and pushes what it
    // returns. The reason when the thread could not be started.
    std::optional<std::string> run_on_thread(std::function<ActionResult()> work);

private:
    struct Shared;
    struct Running {
        std::uint64_t id = 0;
        std::thread thread;
    };
    void reap(bool all);

    std::shared_ptr<Shared> m_shared;
    std::vector<Running> m_running;
};

// How an output is handed on: a desktop to type with (a fresh one on the
// action thread) and the clipboard.
struct ActionDelivery {
    DesktopFactory open_desktop;
    std::function<Status(std::string_view)> copy_text;
};
// Through the desktop session the program runs in; it outlives every action.
ActionDelivery system_action_delivery(const DesktopSession& session);

// Types (`then` Type) or copies (`then` Copy) the output; nothing for an empty
// output or `then` Nothing. Typing goes to the window in front, without a
// typing target: text with a line break replaces the selection where it can,
// else it is typed with soft line breaks. A copy puts the text with CR LF line
// breaks on the clipboard. The failure is of the NotDelivered kind.
std::optional<ActionFailure> deliver_action_output(ActionThen then, std::string_view output,
                                                   const ActionDelivery& delivery);

struct ActionServices {
    std::function<ActionRun(const Action&, std::string_view)> run;
    ActionDelivery delivery;
};
ActionServices system_action_services(const DesktopSession& session);

// Runs the action with the text on a thread of its own; a real run then hands
// its output on. The result goes to `results`. When the thread cannot be
// started, logs "starting a thread for an action failed: " + the reason and
// returns the warning notice to show (title: the name + " did not run").
std::optional<Notice> start_action(const Action& action, std::string_view text, ActionRunKind kind,
                                   ActionResults& results, ActionServices services);

// For a real run that failed: logs "the action " + name + " failed: " + the
// failure and returns the warning notice (title: the name + " did not work").
// Nothing for a run that worked.
std::optional<Notice> report_real_run(const ActionResult& result);

struct TestRunReport {
    bool worked = false;
    std::string text;  // the name + " worked." / " worked. It wrote: ..." / " did not work. ..."
    bool operator==(const TestRunReport&) const = default;
};
// The settings window's line for a test run: the output with its runs of
// white space joined into single spaces, cut to 160 characters and "...".
TestRunReport report_test_run(const ActionResult& result);

}  // namespace orlato
