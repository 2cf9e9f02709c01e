/*
 * Keeps the progress, stop flag and result of each install in a map guarded by one mutex. A key
 * goes through begin, set_done while the job works, and finish; entries are not erased, so a
 * result stays readable until the next begin. Keys are lower-cased on the way in, so "Engine" and
 * "engine" share an entry.
 */
#include "core/download/install_table.h"

#include "base/text.h"

namespace orlato {

bool InstallTable::begin(std::string_view key, std::uint64_t total) {
    std::lock_guard lock(m_lock);
    InstallState& entry = m_entries[ascii_lower(key)];
    // A new key was just created with running false, so it passes like an ended one. Test and
    // overwrite share one lock, so two threads cannot both claim a key.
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
    // The stop flag stays set until the next begin.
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
    return it->second;
}

}  // namespace orlato
