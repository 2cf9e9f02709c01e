#include "core/engine/local_engine.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/unicode.h"
#include "core/audio/wav.h"
#include "core/engine/device_choice.h"
#include "core/engine/engine_call.h"

namespace orlato {
namespace {

constexpr std::size_t k_key_bytes = 16;
constexpr std::size_t k_warm_up_samples = 8000;
constexpr std::chrono::milliseconds k_warm_up_min{100};
constexpr std::chrono::milliseconds k_warm_up_max{30'000};

std::string started_failure(const std::string& name, std::string_view reason) {
    return "starting the engine for " + name + " failed: " + std::string(reason);
}

// Reads the server's error output line by line until it ends, for the lines
// that say whether the graphics card is in use.
void read_engine_output(std::unique_ptr<ChildReader> pipe, std::filesystem::path program) {
    set_current_thread_name("orlato-engine-says");
    std::string pending;
    for (;;) {
        std::string piece = pipe->read_some(4096);
        if (piece.empty()) break;
        pending += piece;
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            auto line = utf32_to_utf8(utf8_to_utf32(std::string_view(pending).substr(start, end - start)));
            note_engine_output_line(program, line);
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) note_engine_output_line(program, utf32_to_utf8(utf8_to_utf32(pending)));
}

}  // namespace

unsigned server_threads(unsigned logical_processors) {
    if (logical_processors == 0) return 4;
    return std::min(logical_processors, 8u);
}

unsigned server_threads() { return server_threads(std::thread::hardware_concurrency()); }

EnvironmentPairs llama_environment(const EnvironmentPairs& inherited, const std::string& key) {
    EnvironmentPairs pairs;
    for (const auto& pair : inherited) {
        if (pair.first.size() >= 6 && equals_ascii_ci(std::string_view(pair.first).substr(0, 6), "LLAMA_")) continue;
        pairs.push_back(pair);
    }
    pairs.emplace_back("LLAMA_API_KEY", key);
    return pairs;
}

EnvironmentPairs sphinx_environment(const EnvironmentPairs& inherited, const std::string& key,
                                    const std::filesystem::path& own_models) {
    constexpr std::string_view k_prefix = "ORLATO_SPHINX_";
    EnvironmentPairs pairs;
    for (const auto& pair : inherited) {
        if (pair.first.size() >= k_prefix.size() &&
            equals_ascii_ci(std::string_view(pair.first).substr(0, k_prefix.size()), k_prefix)) {
            continue;
        }
        pairs.push_back(pair);
    }
    pairs.emplace_back("ORLATO_SPHINX_KEY", key);
    if (!own_models.empty()) pairs.emplace_back("ORLATO_SPHINX_MODELS", path_to_utf8(own_models));
    return pairs;
}

std::vector<std::string> server_arguments(const LocalEngineConfig& config, std::uint16_t port, unsigned threads,
                                          std::optional<unsigned> device) {
    std::vector<std::string> args = {"-m",     config.model.string(), "--host", "127.0.0.1",
                                     "--port", std::to_string(port),  "-t",     std::to_string(threads)};
    if (!config.mmproj) {
        if (device) {
            args.insert(args.end(), {"-dev", std::to_string(*device)});
        } else {
            args.push_back("-ng");
        }
        return args;
    }
    args.insert(args.end(), {"--mmproj", config.mmproj->string(), "--no-webui", "-np", "1", "--device"});
    args.push_back(device ? "Vulkan" + std::to_string(*device) : std::string("none"));
    return args;
}

std::string hex_key(std::string_view bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += k_digits[byte >> 4];
        text += k_digits[byte & 15];
    }
    return text;
}

LocalEngine::LocalEngine(LocalEngineConfig config) : m_config(std::move(config)) {}

LocalEngine::~LocalEngine() {
    {
        std::lock_guard lock(m_mutex);
        stop_locked();
    }
    join_retired();
}

std::optional<std::uint32_t> LocalEngine::server_pid() const {
    std::lock_guard lock(m_mutex);
    if (!m_process) return std::nullopt;
    return m_process->pid();
}

bool LocalEngine::is_suspended() const {
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

void LocalEngine::join_retired() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_retired_mutex);
        threads.swap(m_retired);
    }
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

Result<EngineConnection> LocalEngine::ensure_running(EngineUse use) {
    join_retired();
    std::lock_guard lock(m_mutex);
    if (m_process) {
        auto status = m_process->exit_status();
        if (!status || status->has_value()) {
            log("the local engine had stopped; starting it again");
            stop_locked();
        } else if (m_suspended) {
            if (auto resumed = m_process->resume(); !resumed) {
                log("the local engine could not be resumed: " + resumed.error().text);
                log("starting the local engine again instead");
                stop_locked();
            } else {
                m_suspended = false;
                wake_idle_locked();
            }
        }
    }
    if (!m_process) {
        if (auto started = start_locked(use); !started) {
            return fail(started_failure(m_config.name, started.error().text), ErrorKind::Transcription);
        }
    } else {
        apply_stamps_locked(use, Clock::now());
    }
    return EngineConnection{m_address, m_key, m_generation};
}

Result<EngineConnection> LocalEngine::restart_hung(const EngineConnection& hung) {
    {
        std::lock_guard lock(m_mutex);
        // Killing works on a stopped process too (SIGKILL on Linux,
        // TerminateProcess on Windows), so a frozen server is ended for sure.
        if (m_process && m_generation == hung.generation) stop_locked();
    }
    return ensure_running(EngineUse::Request);
}

void LocalEngine::mark_used() {
    std::lock_guard lock(m_mutex);
    if (!m_process) return;
    m_last_use = Clock::now();
    // The idle thread may be sleeping until the request allowance of the
    // request that just ended; now that it ended, the suspension is due 30
    // seconds after this use, so the thread has to look again.
    wake_idle_locked();
}

void LocalEngine::wake_idle_locked() {
    if (!m_idle) return;
    {
        std::lock_guard idle_lock(m_idle->mutex);
        m_idle->wake = true;
    }
    m_idle->signal.notify_all();
}

void LocalEngine::apply_stamps_locked(EngineUse use, Clock::time_point now) {
    if (use == EngineUse::Request) {
        m_last_request = now;
        m_last_use = now;
    } else if (m_last_request < m_last_use) {
        m_last_use = now;
    }
}

Status LocalEngine::start_locked(EngineUse use, bool port_retry) {
    const auto started = Clock::now();
    auto port = free_loopback_port();
    if (!port) return std::unexpected(port.error());

    ChildSpec spec;
    spec.program = m_config.program;
    spec.working_folder = m_config.program.parent_path();
    std::optional<unsigned> device;
    std::optional<std::string> key;
    // A fresh key at every start: the port is open to every local user, and
    // the key, kept in the child's environment where only its own user can
    // read it (never on the command line), is what keeps the others out.
    if (takes_key()) {
        auto bytes = system_random_bytes(k_key_bytes);
        if (!bytes) return fail("Windows gave no random numbers");
        key = hex_key(*bytes);
    }
    if (is_llama()) {
        if (m_config.use_gpu) device = choose_device(m_config.program, "--list-devices");
        spec.environment = llama_environment(current_environment(), *key);
    } else if (m_config.sphinx) {
        spec.environment = sphinx_environment(current_environment(), *key, m_config.own_models);
    } else if (m_config.use_gpu) {
        device = choose_device(m_config.program, "--help");
        spec.errors = ChildStream::Pipe;
    }
    spec.arguments = server_arguments(m_config, *port, server_threads(), device);

    auto process = start_child(spec);
    if (!process) return std::unexpected(process.error().error);
    m_process = std::move(*process);
    m_address = EngineAddress{*port};
    m_key = key;
    ++m_generation;
    m_suspended = false;
    m_may_suspend = true;
    // The error output is read from the start: a server that fills the pipe
    // while loading would otherwise block and never become ready.
    if (auto pipe = m_process->take_errors()) {
        try {
            m_says_thread = std::thread(read_engine_output, std::move(pipe), m_config.program);
        } catch (const std::system_error& e) {
            log(std::string("reading the local engine's messages failed: ") + e.what());
        }
    }

    const Result<Ready> ready = wait_until_ready(started);
    if (!ready || *ready == Ready::PortTaken) {
        stop_locked();
        if (!ready) return std::unexpected(ready.error());
        if (port_retry) {
            log("another program took the local engine's port; starting it on another one");
            return start_locked(use, false);
        }
        return fail("another program took its port");
    }
    if (m_config.use_gpu) warm_up(started);

    m_last_use = started;
    m_last_request = started;
    apply_stamps_locked(use, Clock::now());

    m_idle = std::make_shared<IdleControl>();
    try {
        m_idle_thread = std::thread([this, control = m_idle] { idle_loop(control); });
    } catch (const std::system_error& e) {
        log(std::string("the local engine stays running and loaded while idle: ") + e.what());
    }
    return {};
}

Result<LocalEngine::Ready> LocalEngine::wait_until_ready(Clock::time_point started) {
    const auto& t = m_config.timings;
    for (;;) {
        if (auto status = m_process->exit_status(); status && status->has_value()) {
            return fail("it stopped while loading the model (" + std::to_string(**status) + ")");
        }
        if (auto socket = connect_loopback(m_address.port, t.connect_probe)) {
            socket->reset();
            // The port was free when it was chosen, but any program may have
            // bound it since; a connection there then reaches that program,
            // and the server, which could not listen, is about to end.
            if (port_listener(m_address.port, m_process->pid()) == PortListener::Other) return Ready::PortTaken;
            if (!takes_key()) return Ready::Listening;
            // The health check may not carry the wait past the ready limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                t.ready_limit - (Clock::now() - started));
            const auto limit = std::min(std::max(left, t.ready_poll), t.health_limit);
            auto health = engine_request(m_address, "GET /health", "Authorization: Bearer " + *m_key + "\r\n", "",
                                         limit);
            if (health && health->status == 200) return Ready::Listening;
        }
        if (Clock::now() - started > t.ready_limit) return fail("loading the model took too long");
        std::this_thread::sleep_for(t.ready_poll);
    }
}

void LocalEngine::warm_up(Clock::time_point started) {
    const std::vector<std::int16_t> silence(k_warm_up_samples, 0);
    const std::string wav = wav_file_bytes(silence, 16000);
    const FormFields fields = {{"response_format", "json"}, {"temperature", "0.0"}, {"language", "en"}};
    const EngineCall call = is_llama() ? llama_call(fields, wav, *m_key) : whisper_call(fields, wav, m_key.value_or(""));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_config.timings.ready_limit -
                                                                      (Clock::now() - started));
    auto limit = std::clamp(left, k_warm_up_min, k_warm_up_max);
    auto reply = engine_request(m_address, call.request_line, call.headers, call.body, limit);
    if (!reply) {
        log("warming the local engine up failed: " + reply.error().text);
    } else if (reply->status != 200) {
        log("warming the local engine up failed: unexpected answer (HTTP " + std::to_string(reply->status) + ")");
    }
}

void LocalEngine::stop_locked() {
    if (m_process) {
        if (auto ended = m_process->terminate_and_wait(); !ended) log("the local engine could not be ended");
    }
    if (m_idle) {
        {
            std::lock_guard idle_lock(m_idle->mutex);
            m_idle->stop = true;
        }
        m_idle->signal.notify_all();
    }
    // Dropping the process releases any suspended threads and every handle.
    m_process.reset();
    m_idle.reset();
    m_key.reset();
    m_address = {};
    m_suspended = false;
    std::lock_guard lock(m_retired_mutex);
    if (m_idle_thread.joinable()) m_retired.push_back(std::move(m_idle_thread));
    if (m_says_thread.joinable()) m_retired.push_back(std::move(m_says_thread));
}

void LocalEngine::idle_loop(std::shared_ptr<IdleControl> control) {
    set_current_thread_name("orlato-local-idle");
    std::optional<Clock::time_point> not_before;
    for (;;) {
        Clock::time_point wake_at;
        {
            std::lock_guard lock(m_mutex);
            {
                std::lock_guard idle_lock(control->mutex);
                if (control->stop) return;
            }
            if (!m_process) return;
            const auto now = Clock::now();
            auto step = decide_idle({now, m_last_use, m_last_request, m_suspended, m_may_suspend, not_before},
                                    m_config.timings);
            if (step.action == IdleAction::Stop) {
                stop_locked();
                return;
            }
            if (step.action == IdleAction::Suspend) {
                // A connected client, or a table that cannot be read, means a
                // request may be under way: look again later.
                auto busy = has_open_connections(m_process->pid());
                if (!busy || *busy) {
                    not_before = now + m_config.timings.busy_retry;
                    continue;
                }
                not_before.reset();
                if (auto suspended = m_process->suspend(); suspended) {
                    m_suspended = true;
                } else {
                    log("the local engine could not be suspended and stays running: " + suspended.error().text);
                    m_may_suspend = false;
                }
                continue;
            }
            wake_at = step.wake_at;
        }
        std::unique_lock idle_lock(control->mutex);
        control->signal.wait_until(idle_lock, wake_at, [&] { return control->wake || control->stop; });
        if (control->wake) not_before.reset();
        control->wake = false;
    }
}

}  // namespace orlato
