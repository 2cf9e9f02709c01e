#pragma once
// The program's installs: the table of what they are doing, and the threads
// that run them.
//
// The table has one entry per model id (ASCII case ignored), or "engine" for
// an engine installed on its own. The install threads write progress and
// results; the host, the tools and the window read them, and the user's stop
// is a flag the install's progress callbacks look at. One lock, held only to
// read or write an entry. Any thread.
//
// InstallThreads runs each model's install job on a thread "orlato-install"
// of its own, and the engine of the chosen model on "orlato-engine" under the
// key "engine". When a job ends, `finished` is called on the job's thread
// (the host posts itself a message there and reads the table on its own
// thread). start_install, start_engine_install and table() from any thread;
// the destructor (on the owner's thread) asks every running install to stop
// and joins the threads, each of which stops at its next piece or time-out.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/download/install_job.h"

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

class InstallThreads {
public:
    using Finished = std::function<void(const std::string& key)>;
    using LogLine = std::function<void(std::string_view)>;
    // Failures go to `log_line`; empty: the program's log.
    explicit InstallThreads(InstallServices services, Finished finished = {}, LogLine log_line = {});
    ~InstallThreads();
    InstallThreads(const InstallThreads&) = delete;
    InstallThreads& operator=(const InstallThreads&) = delete;

    InstallTable& table() { return m_table; }
    const InstallTable& table() const { return m_table; }
    const CatalogPlaces& places() const { return m_services.places; }

    // Starts the install job of the entry unless one is running for its id.
    // A thread that cannot be started leaves the entry failed with "could not
    // start the install: " + the reason. Failures are logged as "installing "
    // + id + ": " + reason; a stop asked for by the user reports nothing.
    void start_install(const CatalogModel& entry, bool use_gpu);
    // Installs the engine of a kind alone, unless an engine install is
    // running; a failure is logged as "installing the engine: " + reason.
    void start_engine_install(EngineKind kind, bool use_gpu);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void start(const std::string& key, std::uint64_t total, const char* thread_name,
               std::function<Status()> job, std::string log_prefix);
    // Joins the threads that have ended. Under m_workers_lock.
    void reap();

    InstallServices m_services;
    Finished m_finished;
    LogLine m_log;
    InstallTable m_table;
    std::mutex m_workers_lock;
    std::vector<Worker> m_workers;
};

}  // namespace orlato
