#pragma once
// The host's side of the update check: what it knows (a check running and
// whether the user asked for it, the last result, the release found), the
// check's thread "orlato-update-check", the 6-hour timer, and the notices a
// finished check shows.
//
// Host thread only, except the check's thread, which runs the fetch and
// posts its result to the host's work queue; it touches nothing else. The
// host joins the thread when it handles that result and at its shut-down,
// so the thread never outlives the queue's platform. The shut-down's wait is bounded by the check's own limits:
// 20 seconds to connect, 20 for each wait for the answer and 20 to read it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/host/host_work.h"
#include "core/host/notices.h"
#include "core/settings/settings.h"
#include "core/update/update_check.h"
#include "platform/host_loop.h"

namespace orlato {

inline constexpr std::chrono::hours k_update_check_period{6};

enum class UpdateAsker : std::uint8_t { Automatic, User };

enum class LastUpdateCheck : std::uint8_t { Never, NothingNewer, Failed };

struct HostUpdateState {
    // Set while a check runs: whether the user asked for it (or for
    // another check while it ran).
    std::optional<UpdateAsker> check_running;
    LastUpdateCheck last_result = LastUpdateCheck::Never;
    // The full text ("install failed: ...") of the last failure.
    std::string failure;
    // The last release found; a check that finds nothing newer or fails
    // leaves it in place.
    std::optional<UpdateRelease> known_release;
};

// The fetch the check's thread runs (fetch_update_release with the
// program's transport and source in the program).
using UpdateFetch = std::function<UpdateCheckResult()>;

class HostUpdates {
public:
    struct Hooks {
        // The timer's loop.
        HostPlatform* platform = nullptr;
        // Where the check's thread posts its result.
        std::shared_ptr<HostWork> work;
        // Empty: this program checks for no updates.
        UpdateFetch fetch;
        bool separate_copy = false;
        std::function<void(NoticeRequest)> show;
        std::function<void(std::string_view)> log;
    };
    explicit HostUpdates(Hooks hooks);
    ~HostUpdates();
    HostUpdates(const HostUpdates&) = delete;
    HostUpdates& operator=(const HostUpdates&) = delete;

    // With check_updates on and in the one usual copy: a first check and the
    // 6-hour timer.
    void start_up(const Settings& settings);
    // The timer follows check_updates when the settings change.
    void apply_settings(const Settings& before, const Settings& after);
    // Starts a check, or marks the running one as asked by the user.
    void start_check(UpdateAsker asker);
    // The check's result, on the host thread: shows what it calls for.
    void on_checked(UpdateCheckResult result);
    // Shows the release that is known (the menu's "Update to version").
    void show_known_release();
    // Waits for a running check to end; its result is dropped.
    void shut_down();

    const HostUpdateState& state() const { return m_state; }
    // The known release's version, for the menu.
    std::optional<std::string> known_version() const;

private:
    void join();
    bool checks_enabled(const Settings& settings) const;

    Hooks m_hooks;
    HostUpdateState m_state;
    std::thread m_thread;
};

// The notices of a finished check.
NoticeRequest update_available_notice(const UpdateRelease& release);
NoticeRequest up_to_date_notice();
NoticeRequest update_check_failed_notice(const Error& error);

}  // namespace orlato
