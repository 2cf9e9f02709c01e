#pragma once
// The engine server of a local model as a child process: started on
// demand on a free loopback port, kept loaded between dictations, suspended
// while idle so that it costs no processor time, resumed when needed,
// restarted when it has died and ended after a long idle time or when the
// last reference to its LocalEngine goes.
//
// Threads: ensure_running and mark_used from any thread; ensure_running holds
// the engine's lock for all of a start (up to the ready limit), so a
// preparing thread and a dictation never start two servers. Each start makes
// the thread "orlato-local-idle" and, for a whisper server on the graphics
// card, "orlato-engine-says", which reads the server's error output. The
// destructor ends the server and joins every thread it started.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/engine/engine_request.h"
#include "core/engine/idle_policy.h"
#include "platform/network.h"
#include "platform/processes.h"
#include "platform/system_random.h"

namespace orlato {

struct LocalEngineConfig {
    std::filesystem::path program;  // whisper-server or llama-server
    std::filesystem::path model;
    // The projector file: present exactly for llama-server, and what makes
    // the engine the "llama" kind.
    std::optional<std::filesystem::path> mmproj;
    std::string name;  // the model's display name, for messages
    bool use_gpu = false;
    // Our own pocketsphinx server. It speaks whisper-server's HTTP but, as
    // llama-server does, takes a key; it loads other model folders only
    // from under its starting model's folder and `own_models`.
    bool sphinx = false;
    std::filesystem::path own_models;  // the models folder of the data folder
    EngineTimings timings;
};

// What a caller needs to reach the running server.
struct EngineConnection {
    EngineAddress address;
    std::optional<std::string> key;  // llama and sphinx: the Bearer key
    // Which start of the server this is: a restart after a hang ends only the
    // server that hung, never one that another caller started since.
    std::uint64_t generation = 0;
};

enum class EngineUse {
    Prepare,  // started ahead of the first audio
    Request,  // a transcription follows at once
};

// The number passed with "-t": the logical processors, at most 8; 4 when the
// system cannot tell (0).
unsigned server_threads(unsigned logical_processors);
unsigned server_threads();

// The environment of a llama server: ours without any variable whose name
// begins with "LLAMA_" in any case, plus LLAMA_API_KEY.
EnvironmentPairs llama_environment(const EnvironmentPairs& inherited, const std::string& key);

// The environment of orlato-sphinx: ours without any variable whose name
// begins with "ORLATO_SPHINX_", plus ORLATO_SPHINX_KEY and, when known,
// ORLATO_SPHINX_MODELS with the folder of the program's own models.
EnvironmentPairs sphinx_environment(const EnvironmentPairs& inherited, const std::string& key,
                                    const std::filesystem::path& own_models);

// The arguments of a server after the program name.
std::vector<std::string> server_arguments(const LocalEngineConfig& config, std::uint16_t port, unsigned threads,
                                          std::optional<unsigned> device);

// 16 bytes as 32 lower-case hexadecimal digits.
std::string hex_key(std::string_view bytes);

class LocalEngine {
public:
    explicit LocalEngine(LocalEngineConfig config);
    ~LocalEngine();
    LocalEngine(const LocalEngine&) = delete;
    LocalEngine& operator=(const LocalEngine&) = delete;

    // Makes sure the server runs and is not suspended. Failure: Transcription
    // "starting the engine for " + name + " failed: " + reason.
    Result<EngineConnection> ensure_running(EngineUse use);
    // After a successful transcription: the server was used now.
    void mark_used();
    // After the server of `hung` gave no answer in time: ends it (also when
    // it is stopped or stuck) and starts a fresh one for a request. A server
    // that another caller has started since is kept. Failure: the start error
    // of ensure_running.
    Result<EngineConnection> restart_hung(const EngineConnection& hung);

    bool is_llama() const { return m_config.mmproj.has_value(); }
    // Whether the server asks its clients for a key.
    bool takes_key() const { return is_llama() || m_config.sphinx; }
    const std::string& name() const { return m_config.name; }
    const EngineTimings& timings() const { return m_config.timings; }

    // For tests and diagnostics: the server's process id while one is
    // present, and whether its threads are suspended by us.
    std::optional<std::uint32_t> server_pid() const;
    bool is_suspended() const;

private:
    using Clock = std::chrono::steady_clock;

    // The idle thread's control block: stop ends that thread, wake makes it
    // look again after a use. Each start makes a new one.
    struct IdleControl {
        std::mutex mutex;
        std::condition_variable signal;
        bool wake = false;
        bool stop = false;
    };

    // Whether the new server listens at its port, or another program took
    // the port between its choice and the server's start.
    enum class Ready : std::uint8_t { Listening, PortTaken };

    // `port_retry`: a port taken by another program is given up for a new
    // one, once.
    Status start_locked(EngineUse use, bool port_retry = true);
    Result<Ready> wait_until_ready(Clock::time_point started);
    void warm_up(Clock::time_point started);
    void stop_locked();
    void apply_stamps_locked(EngineUse use, Clock::time_point now);
    void wake_idle_locked();
    void idle_loop(std::shared_ptr<IdleControl> control);
    void join_retired();

    const LocalEngineConfig m_config;

    mutable std::mutex m_mutex;  // the state lock
    std::unique_ptr<ChildProcess> m_process;
    EngineAddress m_address;
    std::optional<std::string> m_key;
    std::uint64_t m_generation = 0;  // counts the starts
    bool m_suspended = false;
    bool m_may_suspend = true;
    Clock::time_point m_last_use{};
    Clock::time_point m_last_request{};
    std::shared_ptr<IdleControl> m_idle;
    std::thread m_idle_thread;
    std::thread m_says_thread;

    // Threads of servers already stopped, joined outside the state lock.
    std::mutex m_retired_mutex;
    std::vector<std::thread> m_retired;
};

}  // namespace orlato
