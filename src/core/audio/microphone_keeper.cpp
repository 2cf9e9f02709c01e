#include "core/audio/microphone_keeper.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/thread_name.h"

namespace orlato {

namespace {
constexpr std::string_view k_not_kept = "the microphone is not kept ready: ";
// After the sound server restarted, the first attempt to watch again comes
// soon (a restart takes well under a second); a server that stays away is
// tried less and less often, and at least once a minute.
constexpr std::chrono::milliseconds k_first_watch_retry{250};
constexpr std::chrono::milliseconds k_longest_watch_retry{60'000};
}  // namespace

MicrophoneKeeper::MicrophoneKeeper(CaptureBackend& backend, MicrophoneKeeperOptions options)
    : m_backend(backend), m_options(std::move(options)) {}

MicrophoneKeeper::~MicrophoneKeeper() {
    {
        std::lock_guard lock(m_mutex);
        m_channel_closed = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::optional<Kept> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
    }
    // The device closes here, outside the lock.
}

void MicrophoneKeeper::start_keeper(std::string chosen_id) {
    std::unique_lock lock(m_mutex);
    m_chosen_id = std::move(chosen_id);
    if (m_running || m_stopped) return;
    try {
        m_thread = std::thread([this] { run(); });
        m_running = true;
    } catch (const std::system_error& e) {
        lock.unlock();
        write_log(std::string(k_not_kept) + e.what());
    }
}

void MicrophoneKeeper::set_chosen(std::string chosen_id) {
    {
        std::lock_guard lock(m_mutex);
        if (chosen_id == m_chosen_id) return;
        m_chosen_id = std::move(chosen_id);
        raise_generation_locked();
    }
    m_wake.notify_all();
}

std::uint64_t MicrophoneKeeper::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool MicrophoneKeeper::watching() const {
    std::lock_guard lock(m_mutex);
    return m_watching;
}

bool MicrophoneKeeper::keeps_device() const {
    std::lock_guard lock(m_mutex);
    return m_kept.has_value();
}

void MicrophoneKeeper::write_log(std::string_view line) const {
    if (m_options.log)
        m_options.log(line);
    else
        log(line);
}

MicrophoneKeeper::Taken MicrophoneKeeper::take_kept() {
    std::unique_lock lock(m_mutex);
    m_review_done.wait(lock, [this] { return !m_reviewing; });
    Taken taken;
    if (m_kept && m_kept->deadline > Clock::now() && m_kept->generation == m_generation) {
        taken.device = std::move(m_kept->device);
        m_kept.reset();
    }
    taken.chosen_id = m_chosen_id;
    taken.generation = m_generation;
    return taken;
}

void MicrophoneKeeper::report_taken(std::string device_id) {
    {
        std::lock_guard lock(m_mutex);
        if (m_channel_closed) return;
        m_messages.emplace_back(std::move(device_id));
    }
    m_wake.notify_all();
}

void MicrophoneKeeper::give_back(std::unique_ptr<CaptureDevice> device, std::uint64_t generation) {
    std::optional<Kept> replaced;
    {
        std::unique_lock lock(m_mutex);
        m_review_done.wait(lock, [this] { return !m_reviewing; });
        const bool keepable = m_running && !m_stopped && m_watching && !device->bluetooth() &&
                              generation == m_generation && (!m_kept || m_kept->generation < m_generation);
        if (keepable) {
            replaced.swap(m_kept);
            m_kept = Kept{std::move(device), Clock::now() + m_options.keep_for, generation};
        }
        if (!m_channel_closed) m_messages.emplace_back();
    }
    m_wake.notify_all();
    // A device that is not kept, or the stale one it replaced, closes here,
    // outside the lock.
}

void MicrophoneKeeper::wake() {
    {
        std::lock_guard lock(m_mutex);
        if (m_channel_closed) return;
        m_messages.emplace_back();
    }
    m_wake.notify_all();
}

void MicrophoneKeeper::devices_changed() {
    {
        std::lock_guard lock(m_mutex);
        raise_generation_locked();
    }
    m_wake.notify_all();
}

void MicrophoneKeeper::resumed() {
    {
        std::lock_guard lock(m_mutex);
        m_resumed = true;
        raise_generation_locked();
    }
    m_wake.notify_all();
}

void MicrophoneKeeper::watch_ended() {
    {
        std::lock_guard lock(m_mutex);
        // Devices seen through the old connection may be gone, and nothing
        // opened now can be kept until notices come again.
        m_watch_ended = true;
        m_watching = false;
        raise_generation_locked();
    }
    m_wake.notify_all();
}

void MicrophoneKeeper::raise_generation_locked() {
    ++m_generation;
    if (!m_channel_closed) m_messages.emplace_back();
}

void MicrophoneKeeper::run() {
    set_current_thread_name("orlato-microphone");
    std::unique_ptr<DeviceWatch> watch;
    for (;;) {
        bool ended = false;
        {
            std::lock_guard lock(m_mutex);
            ended = std::exchange(m_watch_ended, false);
        }
        if (ended && watch) {
            // The dead watch goes first: a watch holds its own connection,
            // and its notices must stop before a new one starts.
            watch.reset();
            m_watch_retry = k_first_watch_retry;
            m_watch_retry_at = Clock::now();
        }
        if (!watch) try_to_watch(watch);
        std::optional<Clock::time_point> deadline = review_kept();
        if (const std::optional<Clock::time_point> retry = next_watch_attempt())
            deadline = deadline ? std::min(*deadline, *retry) : *retry;

        std::unique_lock lock(m_mutex);
        const auto has_message = [this] { return m_channel_closed || !m_messages.empty(); };
        if (deadline)
            m_wake.wait_until(lock, *deadline, has_message);
        else
            m_wake.wait(lock, has_message);
        if (m_channel_closed) {
            m_stopped = true;
            m_running = false;
            m_watching = false;
            break;
        }
        if (m_messages.empty()) continue;  // the deadline passed
        std::optional<std::string> message = std::move(m_messages.front());
        m_messages.pop_front();
        lock.unlock();
        if (message) handle_taken(*message);
    }
    // The notices end before the kept device closes, so that no notice can
    // arrive for a keeper that is going away.
    watch.reset();
    std::optional<Kept> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
    }
}

std::optional<MicrophoneKeeper::Clock::time_point> MicrophoneKeeper::next_watch_attempt() const {
    if (m_watch_retry.count() == 0) return std::nullopt;
    return m_watch_retry_at;
}

void MicrophoneKeeper::try_to_watch(std::unique_ptr<DeviceWatch>& watch) {
    if (m_watch_retry.count() != 0 && Clock::now() < m_watch_retry_at) return;
    auto watched = m_backend.watch_devices(*this);
    if (!watched) {
        if (m_watch_retry.count() != 0) {
            m_watch_retry_at = Clock::now() + m_watch_retry;
            m_watch_retry = std::min(m_watch_retry * 2, k_longest_watch_retry);
        }
        const std::string line = std::string(k_not_kept) + watched.error().text;
        // A missing audio service fails on every wake; saying it once is enough.
        if (line != m_last_watch_error) write_log(line);
        m_last_watch_error = line;
        return;
    }
    m_last_watch_error.clear();
    m_watch_retry = std::chrono::milliseconds(0);
    watch = std::move(*watched);
    std::lock_guard lock(m_mutex);
    m_watching = true;
    // Whatever happened before the notices began is unknown: treat it as a
    // change, so that no device opened before it is kept.
    raise_generation_locked();
}

std::optional<MicrophoneKeeper::Clock::time_point> MicrophoneKeeper::review_kept() {
    CaptureDevice* device = nullptr;
    bool usable = false;
    std::string chosen_id;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        const bool resumed = std::exchange(m_resumed, false);
        if (!m_kept) return std::nullopt;
        // The device stays in place while it is looked at, reserved: a
        // dictation that starts meanwhile waits for the answer instead of
        // opening the microphone a second time.
        m_reviewing = true;
        device = m_kept->device.get();
        chosen_id = m_chosen_id;
        generation = m_generation;
        usable = !resumed && m_kept->deadline > Clock::now() && m_kept->generation == generation;
    }
    if (usable) {
        // The device the chosen id stands for may have changed without a
        // notice (the default moved while nobody listened).
        auto now_chosen = m_backend.find_device(chosen_id);
        usable = now_chosen && !now_chosen->bluetooth && now_chosen->id == device->id();
    }
    if (usable) usable = device->check().has_value();

    std::optional<Kept> closing;
    std::optional<Clock::time_point> deadline;
    {
        std::lock_guard lock(m_mutex);
        m_reviewing = false;
        if (usable && m_generation == generation && !m_channel_closed)
            deadline = m_kept->deadline;
        else
            closing.swap(m_kept);
    }
    m_review_done.notify_all();
    return deadline;  // a device that failed the review closes here, outside the lock
}

void MicrophoneKeeper::handle_taken(const std::string& device_id) {
    std::string chosen_id;
    {
        std::lock_guard lock(m_mutex);
        chosen_id = m_chosen_id;
    }
    // A dictation restarted a kept device: if the chosen id now stands for
    // another device, that dictation's device must not be kept afterwards.
    auto now_chosen = m_backend.find_device(chosen_id);
    if (!now_chosen || now_chosen->id != device_id) {
        {
            std::lock_guard lock(m_mutex);
            raise_generation_locked();
        }
        m_wake.notify_all();
    }
}

}  // namespace orlato
