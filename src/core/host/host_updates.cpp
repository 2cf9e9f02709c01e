#include "core/host/host_updates.h"

#include <exception>

#include "base/thread_name.h"
#include "core/command_line.h"

namespace orlato {

HostUpdates::HostUpdates(Hooks hooks) : m_hooks(std::move(hooks)) {}

HostUpdates::~HostUpdates() {
    join();
}

bool HostUpdates::checks_enabled(const Settings& settings) const {
    // A separate copy is for trying things out next to the real one; it
    // leaves updates to that one.
    return settings.check_updates && !m_hooks.separate_copy && m_hooks.fetch;
}

void HostUpdates::start_up(const Settings& settings) {
    if (!checks_enabled(settings)) return;
    start_check(UpdateAsker::Automatic);
    m_hooks.platform->set_timer(HostTimer::UpdateCheck, k_update_check_period);
}

void HostUpdates::apply_settings(const Settings& before, const Settings& after) {
    if (checks_enabled(before) == checks_enabled(after)) return;
    if (checks_enabled(after))
        m_hooks.platform->set_timer(HostTimer::UpdateCheck, k_update_check_period);
    else
        m_hooks.platform->kill_timer(HostTimer::UpdateCheck);
}

void HostUpdates::start_check(UpdateAsker asker) {
    if (m_state.check_running) {
        // One check at a time; its result answers the user as well.
        if (asker == UpdateAsker::User) m_state.check_running = UpdateAsker::User;
        return;
    }
    if (!m_hooks.fetch) return;
    // The previous check has posted its result; it may still be on its way
    // out of the thread.
    join();
    m_state.check_running = asker;
    try {
        // The result runs on the host thread only while the host runs: its
        // shut-down joins this thread, then closes the queue, which drops a
        // result still waiting there.
        m_thread = std::thread([this, fetch = m_hooks.fetch, work = m_hooks.work] {
            set_current_thread_name("orlato-update-check");
            work->post([this, result = fetch()] { on_checked(result); });
        });
    } catch (const std::exception& e) {
        m_state.check_running.reset();
        m_hooks.log("starting the update check failed: " + std::string(e.what()));
    }
}

void HostUpdates::on_checked(UpdateCheckResult result) {
    join();
    const bool asked = m_state.check_running == UpdateAsker::User;
    m_state.check_running.reset();

    // There is no settings window in this program yet, so every result the
    // user asked for is answered by a notice.
    if (!result) {
        const std::string text = result.error().full_text();
        m_hooks.log(text);
        m_state.last_result = LastUpdateCheck::Failed;
        m_state.failure = text;
        if (asked) m_hooks.show(update_check_failed_notice(result.error()));
        return;
    }
    if (!result.value()) {
        m_state.last_result = LastUpdateCheck::NothingNewer;
        if (asked) m_hooks.show(up_to_date_notice());
        return;
    }
    const UpdateRelease& release = *result.value();
    const bool is_new = m_state.known_release != release;
    m_state.known_release = release;
    // The update window is not part of this program yet; the notice stands
    // in for it when the user asked.
    if (asked || is_new) m_hooks.show(update_available_notice(release));
}

void HostUpdates::show_known_release() {
    if (m_state.known_release) m_hooks.show(update_available_notice(*m_state.known_release));
}

void HostUpdates::shut_down() {
    join();
    m_state.check_running.reset();
}

std::optional<std::string> HostUpdates::known_version() const {
    if (!m_state.known_release) return std::nullopt;
    return m_state.known_release->version;
}

void HostUpdates::join() {
    if (m_thread.joinable()) m_thread.join();
}

NoticeRequest update_available_notice(const UpdateRelease& release) {
    return {k_notice_update, NoticeRepeat::Always, NoticeStyle::Information,
            "Orlato " + release.version + " is available",
            "Click here, or use the tray menu, to see what is new and install it."};
}

NoticeRequest up_to_date_notice() {
    return {k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Information, "Orlato is up to date",
            "Version " + std::string(k_program_version) + " is the newest."};
}

NoticeRequest update_check_failed_notice(const Error& error) {
    return {k_notice_does_nothing, NoticeRepeat::Always, NoticeStyle::Warning, "Could not check for updates",
            error.full_text()};
}

}  // namespace orlato
