#pragma once
// What the program's installs are doing: one entry per model id (ASCII case
// ignored), or "engine" for an engine installed on its own. The install
// threads write progress and results; the host, the tools and the window
// read them, and the user's stop is a flag the install's progress callbacks
// look at. One lock, held only to read or write an entry. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// The key of an engine installed without a model.
inline constexpr std::string_view k_engine_install_key = "engine";

struct InstallState {
    bool running = false;
    std::uint64_t done = 0;   // bytes in place
    std::uint64_t total = 0;  // bytes to fetch in all
    bool stop = false;        // the user asked to stop
    std::optional<std::string> failure;
};

class InstallTable {
public:
    // Makes the entry running with nothing done, unless it is running
    // already; false then. A stop flag or failure left from before is cleared.
    bool begin(std::string_view key, std::uint64_t total);
    void set_done(std::string_view key, std::uint64_t done);
    // Ends the running; a failure text makes the entry failed.
    void finish(std::string_view key, std::optional<std::string> failure);
    // Asks a running install to stop; nothing for an entry that is not running.
    void request_stop(std::string_view key);
    // Asks every running install to stop, when the program ends.
    void request_stop_all();
    bool stop_requested(std::string_view key) const;
    bool running(std::string_view key) const;
    std::optional<InstallState> state(std::string_view key) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, InstallState, std::less<>> m_entries;  // by lower-case key
};

}  // namespace orlato
