#pragma once
// Running the host: the single-instance claim (a host that is still starting
// or just ending holds the claim without answering yet, so a new start waits
// up to 5 seconds for it), then the host's start-up, its loop and its
// shut-down. Runs on the calling thread, which becomes the host thread,
// until the user quits or the loop fails.

#include "base/error.h"
#include "core/command_line.h"
#include "core/host/host_services.h"
#include "core/settings/settings.h"

namespace orlato {

inline constexpr std::chrono::milliseconds k_claim_wait{5000};
inline constexpr std::chrono::milliseconds k_claim_step{100};

// Success when the loop ended normally or another copy runs already (it is
// asked to show its settings unless the mode is Background). Errors: no tray
// icon could be shown, the loop itself failed, or the claim could not be made.
Status run_host(const Settings& settings, HostServices& services, StartMode mode);

// For the other processes of the program, with the lookup and the posting
// of the ports (platform/host_loop.h); any thread, no host needed.
//
// A second start: false when no host of this identity runs. When one runs,
// it is asked to show its settings unless the mode is Background, and the
// caller then ends with success.
bool request_show_running_host(const HostIdentity& identity, StartMode mode);

inline constexpr std::chrono::milliseconds k_quit_limit{8000};
inline constexpr std::chrono::milliseconds k_quit_step{100};

// The installer and uninstaller: asks the running host to quit every 100 ms
// until it has gone (true), or false after 8 seconds. `find`, `post_quit`
// and `sleep` default to the ports and the real clock when empty.
struct QuitRequest {
    std::function<bool()> find;
    std::function<void()> post_quit;
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<void(std::chrono::milliseconds)> sleep;
};
bool ask_running_host_to_quit(const HostIdentity& identity, QuitRequest request = {});

// A first start on Linux (no settings file yet) dictates with the offline
// English engine when it is installed, so the first press of the key works
// with nothing else to set up. Windows keeps the defaults. Reads the catalog
// and the file system.
void choose_offline_english(Settings& settings);

}  // namespace orlato
