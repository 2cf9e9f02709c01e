/*
 * Runs installs on threads of their own and records them in a mutex-guarded table. Starting claims
 * the key with begin and launches a thread; that thread runs the job, records the result with
 * finish, calls the finished callback and lastly sets its done flag. The flag lets a later start
 * join ended threads, and the destructor joins the rest. Jobs reach the services and the table
 * through the object, so it must outlive its threads.
 */
#include "core/download/installs.h"

#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"

namespace orlato {

bool InstallTable::begin(std::string_view key, std::uint64_t total) {
    std::lock_guard lock(m_lock);
    InstallState& entry = m_entries[ascii_lower(key)];
    // Refusing here is what keeps a second job from starting for the same key.
    if (entry.running) return false;
    entry = InstallState{.running = true, .done = 0, .total = total, .stop = false, .failure = std::nullopt};
    return true;
}

void InstallTable::set_done(std::string_view key, std::uint64_t done) {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    if (it != m_entries.end()) it->second.done = done;
}

void InstallTable::finish(std::string_view key, std::optional<std::string> failure) {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    if (it == m_entries.end()) return;
    it->second.running = false;
    it->second.failure = std::move(failure);
}

void InstallTable::request_stop(std::string_view key) {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    if (it != m_entries.end() && it->second.running) it->second.stop = true;
}

void InstallTable::request_stop_all() {
    std::lock_guard lock(m_lock);
    for (auto& [key, entry] : m_entries) {
        if (entry.running) entry.stop = true;
    }
}

bool InstallTable::stop_requested(std::string_view key) const {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    return it != m_entries.end() && it->second.stop;
}

bool InstallTable::running(std::string_view key) const {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    return it != m_entries.end() && it->second.running;
}

std::optional<InstallState> InstallTable::state(std::string_view key) const {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(ascii_lower(key));
    if (it == m_entries.end()) return std::nullopt;
    // A copy, so the caller can read it without the lock while the install moves on.
    return it->second;
}

InstallThreads::InstallThreads(InstallServices services, Finished finished, LogLine log_line)
    : m_services(std::move(services)), m_finished(std::move(finished)), m_log(std::move(log_line)) {
    if (!m_log) m_log = [](std::string_view line) { log(line); };
}

InstallThreads::~InstallThreads() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_workers_lock);
        // Taken out under the lock but joined without it, so the lock is not held during a long
        // wait.
        workers = std::move(m_workers);
    }
    // Must come before the joins, which would otherwise wait for whole downloads.
    m_table.request_stop_all();
    for (Worker& worker : workers) worker.thread.join();
}

void InstallThreads::reap() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // The flag is the last thing a worker sets, so this join hardly waits. A running worker is
        // passed over, not waited for.
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void InstallThreads::start(const std::string& key, std::uint64_t total, const char* thread_name,
                           std::function<Status()> job, std::string log_prefix) {
    if (!m_table.begin(key, total)) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread name is captured as a bare pointer, so it must outlive the thread; the callers
    // pass string literals.
    auto work = [this, key, thread_name, job = std::move(job), log_prefix = std::move(log_prefix), done] {
        set_current_thread_name(thread_name);
        Status result = job();
        // An error that follows a stop request is the expected way for a job to end, so it is
        // neither logged nor recorded as a failure.
        const bool stopped = m_table.stop_requested(key);
        if (!result && !stopped) {
            m_log(log_prefix + result.error().text);
            m_table.finish(key, result.error().text);
        } else {
            m_table.finish(key, std::nullopt);
        }
        // Called after finish, so the callback sees the final state and may start the same key
        // again. The done flag is still false, so a reap during that start does not make this
        // thread join itself.
        if (m_finished) m_finished(key);
        done->store(true);
    };
    std::lock_guard lock(m_workers_lock);
    reap();
    try {
        m_workers.push_back(Worker{std::thread(std::move(work)), done});
    } catch (const std::system_error& error) {
        // The key was claimed above and no thread will release it; without this it would stay
        // running and refuse later installs.
        m_table.finish(key, "could not start the install: " + std::string(error.what()));
    }
}

void InstallThreads::start_install(const CatalogModel& entry, bool use_gpu) {
    start(
        entry.id, missing_bytes(m_services, entry, use_gpu), "orlato-install",
        [this, entry, use_gpu] { return run_install_job(m_services, m_table, entry, use_gpu); },
        "installing " + entry.id + ": ");
}

void InstallThreads::start_engine_install(EngineKind kind, bool use_gpu) {
    // One key serves every engine kind, so a second engine is refused while the first installs.
    const std::string key(k_engine_install_key);
    start(
        key, engine_missing_bytes(m_services, kind, use_gpu), "orlato-engine",
        [this, key, kind, use_gpu] {
            return install_engine(m_services, kind, use_gpu, [this, key](std::uint64_t in_place) {
                m_table.set_done(key, in_place);
                // Returning false is how a stop request reaches the download.
                return !m_table.stop_requested(key);
            });
        },
        "installing the engine: ");
}

}  // namespace orlato
