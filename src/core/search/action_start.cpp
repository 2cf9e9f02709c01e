// The action thread, the hand-over of an action's output, and the texts the
// host shows for its result.

#include "core/search/action_start.h"

#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"
#include "base/unicode.h"
#include "core/typing/typer.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"

namespace orlato {

struct ActionResults::Shared {
    std::mutex mutex;
    std::vector<ActionResult> results;
    std::set<std::uint64_t> finished;
    std::uint64_t next_id = 1;
    // Held while the notification runs, so that the owner's destructor never
    // overlaps a call into a host that is going away.
    std::mutex notify_mutex;
    std::function<void()> notify;
    bool closed = false;
};

ActionResults::ActionResults() : m_shared(std::make_shared<Shared>()) {}

ActionResults::~ActionResults() {
    {
        std::lock_guard lock(m_shared->notify_mutex);
        m_shared->closed = true;
        m_shared->notify = nullptr;
    }
    reap(true);
}

void ActionResults::set_notify(std::function<void()> notify) {
    std::lock_guard lock(m_shared->notify_mutex);
    m_shared->notify = std::move(notify);
}

void ActionResults::push(ActionResult result) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->results.push_back(std::move(result));
    }
    std::lock_guard lock(m_shared->notify_mutex);
    if (!m_shared->closed && m_shared->notify) m_shared->notify();
}

std::vector<ActionResult> ActionResults::take() {
    reap(false);
    std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->results, {});
}

std::optional<std::string> ActionResults::run_on_thread(std::function<ActionResult()> work) {
    reap(false);
    std::uint64_t id;
    {
        std::lock_guard lock(m_shared->mutex);
        id = m_shared->next_id++;
    }
    std::shared_ptr<Shared> shared = m_shared;
    try {
        std::thread thread([shared, id, work = std::move(work)] {
            set_current_thread_name("orlato-action");
            ActionResult result = work();
            {
                std::lock_guard lock(shared->mutex);
                shared->results.push_back(std::move(result));
                shared->finished.insert(id);
            }
            std::lock_guard lock(shared->notify_mutex);
            if (!shared->closed && shared->notify) shared->notify();
        });
        m_running.push_back({id, std::move(thread)});
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

void ActionResults::reap(bool all) {
    std::set<std::uint64_t> finished;
    {
        std::lock_guard lock(m_shared->mutex);
        finished = m_shared->finished;
    }
    std::vector<Running> still;
    for (Running& running : m_running) {
        if (finished.contains(running.id)) {
            running.thread.join();
            std::lock_guard lock(m_shared->mutex);
            m_shared->finished.erase(running.id);
        } else if (all) {
            // A program without a time limit may run for as long as it
            // likes; the host does not wait for it when it shuts down.
            running.thread.detach();
        } else {
            still.push_back(std::move(running));
        }
    }
    m_running = std::move(still);
}

ActionDelivery system_action_delivery(const DesktopSession& session) {
    return {session.open_desktop,
            [open_clipboard = session.open_clipboard](std::string_view text) -> Status {
                Result<std::unique_ptr<Clipboard>> clipboard = open_clipboard();
                if (!clipboard) return std::unexpected(clipboard.error());
                return (*clipboard)->put_plain_text(text);
            }};
}

std::optional<ActionFailure> deliver_action_output(ActionThen then, std::string_view output,
                                                   const ActionDelivery& delivery) {
    if (output.empty() || then == ActionThen::Nothing) return std::nullopt;
    if (then == ActionThen::Copy) {
        std::string text;
        for (char c : output) {
            if (c == '\n') text.push_back('\r');
            text.push_back(c);
        }
        Status copied = delivery.copy_text(text);
        if (!copied) return not_delivered_failure(copied.error().text);
        return std::nullopt;
    }
    Result<std::unique_ptr<Desktop>> desktop = delivery.open_desktop();
    if (!desktop) return not_delivered_failure(desktop.error().text);
    // No typing target: the output goes to whatever window is in front now,
    // which may not be the one the dictation started in.
    Typer typer(**desktop, std::nullopt);
    if (output.find('\n') != std::string_view::npos) {
        Result<Replacement> replaced = typer.replace_selection(output);
        if (!replaced) return not_delivered_failure(replaced.error().text);
        if (*replaced == Replacement::Replaced) return std::nullopt;
        Status typed = typer.type_text(0, output, LineBreaks::Soft);
        if (!typed) return not_delivered_failure(typed.error().text);
        return std::nullopt;
    }
    Status typed = typer.type_text(0, output);
    if (!typed) return not_delivered_failure(typed.error().text);
    return std::nullopt;
}

ActionServices system_action_services(const DesktopSession& session) {
    return {[](const Action& action, std::string_view text) { return run_action(action, text); },
            system_action_delivery(session)};
}

std::optional<Notice> start_action(const Action& action, std::string_view text, ActionRunKind kind,
                                   ActionResults& results, ActionServices services) {
    std::optional<std::string> refused =
        results.run_on_thread([action, text = std::string(text), kind, services = std::move(services)] {
            ActionResult result{action.name, kind, services.run(action, text)};
            if (result.run && kind == ActionRunKind::Real) {
                if (std::optional<ActionFailure> failure =
                        deliver_action_output(action.then, *result.run, services.delivery))
                    result.run = std::unexpected(std::move(*failure));
            }
            return result;
        });
    if (!refused) return std::nullopt;
    log("starting a thread for an action failed: " + *refused);
    return Notice{action.name + " did not run", std::string(k_action_thread_refused), true};
}

std::optional<Notice> report_real_run(const ActionResult& result) {
    if (result.run) return std::nullopt;
    log("the action " + result.name + " failed: " + result.run.error().text);
    return Notice{result.name + " did not work", result.run.error().text, true};
}

TestRunReport report_test_run(const ActionResult& result) {
    if (!result.run) return {false, result.name + " did not work. " + result.run.error().text};
    // The window shows one line: runs of white space become single spaces.
    std::string joined;
    bool in_space = false;
    for (char32_t c : utf8_to_utf32(*result.run)) {
        if (is_white_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !joined.empty()) joined.push_back(' ');
        in_space = false;
        append_utf8(joined, c);
    }
    if (joined.empty()) return {true, result.name + " worked."};
    std::string shown = cut_characters(joined, k_test_output_shown);
    if (shown.size() < joined.size()) shown += "...";
    return {true, result.name + " worked. It wrote: " + shown};
}

}  // namespace orlato
