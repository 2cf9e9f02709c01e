#pragma once
// The program's installs in the background: each model's install job on a
// thread "orlato-install" of its own, and the engine of the chosen model on
// "orlato-engine" under the key "engine". Progress and results go into the
// table; when a job ends, `finished` is called on the job's thread (the host
// posts itself a message there and reads the table on its own thread).
//
// Threads: start_install, start_engine_install and table() from any thread;
// the destructor (on the owner's thread) asks every running install to stop
// and joins the threads, each of which stops at its next piece or time-out.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/download/install_job.h"
#include "core/download/install_table.h"

namespace orlato {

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
