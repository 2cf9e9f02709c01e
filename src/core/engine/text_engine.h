#pragma once
// The text model's server: one llama-server process per program run for
// cleanup and editing by voice, apart from the speech server (its own port
// and key, never suspended). It is started in the background, on the
// graphics card first and on the processor when the card cannot run the
// model, restarted when it ends by itself (until it ends quickly three
// times in a row), and stopped after 30 minutes without use. Requests are
// sent by the rewrite client, which asks for the server's address here.
//
// Threads: every member on any thread; one lock guards the whole state and
// is never held across slow work. Starting, loading, warming up and
// watching a server run on "orlato-text-engine" threads, one per start,
// each carrying the generation it was started for and giving up as soon as
// that changed; the server's messages are read on "orlato-text-says"; the
// idle watch is "orlato-text-idle". The destructor stops the server and
// joins them all. The server ends with the program however it ends (process
// group on Linux, job object on Windows).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/engine/text_engine_config.h"
#include "platform/processes.h"

namespace orlato {

// The engine's state as the settings window shows it.
struct Standing {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool card = false;  // a graphics adapter was asked for
        unsigned read = 0;  // percent of the model loaded, 0 to 99
        bool operator==(const Loading&) const = default;
    };
    struct Ready {
        bool card = false;       // the server runs with a graphics device
        bool fell_back = false;  // an adapter was asked for, the processor runs it
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        std::string reason;  // a sentence for the user
        bool operator==(const Failed&) const = default;
    };
    std::variant<Idle, Loading, Ready, Failed> state;
    bool operator==(const Standing&) const = default;
};

// "idle", "loading", "ready" or "failed".
std::string_view standing_name(const Standing& standing);

inline constexpr std::string_view k_text_engine_keeps_stopping =
    "The model on this PC keeps stopping. See engine.log in the settings folder.";

struct TextEngineTimings {
    std::chrono::milliseconds ready_poll{100};
    std::chrono::milliseconds ready_limit{180'000};
    std::chrono::milliseconds health_limit{2'000};
    std::chrono::milliseconds warm_up_limit{360'000};
    std::chrono::milliseconds devices_limit{30'000};
    // A server that ran less than this ended quickly.
    std::chrono::milliseconds quick_end{60'000};
    std::chrono::milliseconds idle_check{1'800'000};
    std::chrono::milliseconds idle_limit{1'800'000};
};

// What a rewrite needs of a ready server.
struct TextServerLease {
    std::uint16_t port = 0;
    std::string key;
};

// What the rewrite client finds when it looks for the server.
struct TextServerLook {
    enum class Kind { Stopped, Failed, Loading, Ready };
    Kind kind = Kind::Stopped;
    std::string reason;     // Failed
    TextServerLease lease;  // Ready
};

// The percentage a llama-server's messages show: its loader prints one "."
// per percent on a line of its own. Feed it the messages as they come.
class LoadProgress {
public:
    // The new percentage (at most 99) when it grew.
    std::optional<unsigned> feed(std::string_view bytes);

private:
    bool m_line_of_dots = true;
    unsigned m_dots = 0;
    unsigned m_shown = 0;
};

// The last message a llama-server wrote: its last non-empty line, white
// space trimmed, the loader's lines of dots left out. A server that cannot
// load its model says why in its last line before it exits. Feed it the
// messages as they come.
class LastMessage {
public:
    void feed(std::string_view bytes);
    // The line still open counts once it holds text.
    std::string line() const;

private:
    std::string m_open;
    std::string m_last;
};

// The device to ask llama-server for, from its "--list-devices" output:
// lines "Vulkan<n>: <description> (...)"; the first whose description
// equals the adapter ignoring ASCII case, else the first, else "Vulkan0".
std::string text_device_name(std::string_view listing, std::string_view adapter);

// The arguments after the program name.
std::vector<std::string> text_server_arguments(const TextEngineConfig& config, std::uint16_t port,
                                               unsigned threads, const std::optional<std::string>& device);

class TextEngine {
public:
    explicit TextEngine(TextEngineTimings timings = {});
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // Makes sure a server for this configuration runs or is starting;
    // returns at once.
    void ensure(const TextEngineConfig& config);
    // Ends the server and forgets the configuration.
    void stop();
    Standing standing() const;
    // Starts the idle watch unless it runs.
    void start_idle_watch();
    // For a rewrite: the state, and when ready the server, whose use is
    // noted now.
    TextServerLook look_for_server();

    // For tests: the running server's process id, and the number of
    // servers started so far.
    std::optional<std::uint32_t> server_pid() const;
    unsigned starts() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Server;
    struct ServerSays;
    struct StartOutcome;

    void engine_loop(TextEngineConfig config, std::uint64_t generation);
    StartOutcome start_server(const TextEngineConfig& config, const std::optional<std::string>& device,
                              std::uint64_t generation);
    std::string warm_up(const Server& server, std::uint64_t generation);
    bool is_current(std::uint64_t generation) const;
    void stop_locked();
    void end_server_locked();
    void idle_loop();
    void join_finished();

    const TextEngineTimings m_timings;

    mutable std::mutex m_mutex;
    std::optional<TextEngineConfig> m_config;
    std::shared_ptr<Server> m_server;
    // The process of a server still loading, ended by a stop or a newer
    // configuration so that its engine thread gives up at once.
    std::shared_ptr<ChildProcess> m_starting;
    Standing m_standing;
    std::uint64_t m_generation = 0;
    Clock::time_point m_last_use{};
    unsigned m_starts = 0;
    bool m_closing = false;
    bool m_idle_running = false;
    std::condition_variable m_idle_signal;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_workers_mutex;
    std::vector<Worker> m_workers;
    std::thread m_idle_thread;
};

// The one engine of this program run.
TextEngine& text_engine();

}  // namespace orlato
