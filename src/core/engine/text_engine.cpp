/*
 * Runs a llama-server child process in the background and keeps one state that callers can read
 * while it loads, serves or has failed. ensure raises the generation, ends the old process and
 * starts a worker in engine_loop, which tries the graphics card, then the processor, publishes the
 * server in m_server and waits for it to end. One lock guards that state, and a worker compares
 * its generation under it before it changes the standing. look_for_server hands out the port and
 * key and notes the use, by which the idle watch decides when to stop the server.
 */
#include "core/engine/text_engine.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "core/engine/engine_request.h"
#include "core/engine/local_engine.h"
#include "core/run_and_capture.h"
#include "platform/network.h"
#include "platform/system_random.h"

namespace orlato {
namespace {

constexpr std::string_view k_start_failed = "The model on this PC could not be started: ";
constexpr std::size_t k_key_bytes = 16;
constexpr int k_quick_ends_to_give_up = 3;
// The most of one line of the server's messages that is kept.
constexpr std::size_t k_message_limit = 4096;

// The trailing space keeps the repeats in warm_up_body apart.
constexpr std::string_view k_warm_up_sentence =
    "The river runs past the old mill and under the stone bridge on its way to the sea. ";

// Pass m_standing only with m_mutex held; the function takes no lock itself.
bool is_loading(const Standing& standing) {
    return std::holds_alternative<Standing::Loading>(standing.state);
}

// Shared by the device probe and the real server. The key travels in the environment, so it does
// not appear in the argument list.
ChildSpec text_server_spec(const TextEngineConfig& config, std::vector<std::string> arguments,
                           const std::string& key) {
    ChildSpec spec;
    spec.program = config.program;
    spec.arguments = std::move(arguments);
    spec.environment = llama_environment(current_environment(), key);
    spec.working_folder = config.program.parent_path();
    return spec;
}

// engine.log beside orlato.log, emptied at each start; nowhere without a
// log folder.
std::ofstream open_engine_log() {
    const auto* log_file = log_file_for_crash_handler();
    if (log_file == nullptr) return {};
    return std::ofstream(std::filesystem::path(log_file).parent_path() / "engine.log",
                         std::ios::binary | std::ios::trunc);
}

// 24 repeats of an 18-word sentence make a prompt of 432 words, while the answer is limited to 4
// tokens, so nearly all the work is reading the prompt. With cache_prompt off, the server reads it
// in full.
std::string warm_up_body() {
    using Json = nlohmann::ordered_json;
    std::string text;
    for (int i = 0; i < 24; ++i) text += k_warm_up_sentence;
    Json body = Json::object();
    body["model"] = "local";
    body["stream"] = false;
    body["max_tokens"] = 4;
    body["cache_prompt"] = false;
    body["chat_template_kwargs"] = Json{{"enable_thinking", false}};
    body["messages"] = Json::array({Json{{"role", "system"}, {"content", "Sum the text up in one sentence."}},
                                    Json{{"role", "user"}, {"content", text}}});
    return body.dump();
}

}  // namespace

// The names are picked by the variant's index, so their order must match Idle, Loading, Ready,
// Failed in Standing, and a new alternative needs a name here.
std::string_view standing_name(const Standing& standing) {
    static constexpr std::string_view k_names[] = {"idle", "loading", "ready", "failed"};
    return k_names[standing.state.index()];
}

// Counts dots only on a line that has held nothing else, across pieces: "...." and then ".."
// report 4 and 6. In "load.." the letters switch counting off until the next newline. The shown
// value is the highest so far, capped at 99, so a later, shorter line of dots never lowers it.
std::optional<unsigned> LoadProgress::feed(std::string_view bytes) {
    // The dots are counted as they come: the line's end may arrive in the
    // same piece as its last dots.
    const unsigned before = m_shown;
    for (char c : bytes) {
        if (c == '\n') {
            m_line_of_dots = true;
            m_dots = 0;
        } else if (c == '.' && m_line_of_dots) {
            ++m_dots;
            m_shown = std::max(m_shown, std::min(m_dots, 99u));
        } else if (c != '\r') {
            // Any other character, a space included, makes this an ordinary message line, whose
            // full stops must not count as progress.
            m_line_of_dots = false;
            m_dots = 0;
        }
    }
    if (m_shown == before) return std::nullopt;
    return m_shown;
}

namespace {

// A line worth reporting: text that is not only the loader's dots.
std::optional<std::string> message_line(std::string_view line) {
    // Trimming comes first, so that dots followed by white space are still recognised as dots
    // only.
    line = trim_ascii(line);
    if (line.empty() || line.find_first_not_of('.') == std::string_view::npos) return std::nullopt;
    return std::string(line);
}

}  // namespace

void LastMessage::feed(std::string_view bytes) {
    // A line that never ends is kept to a screenful: its start says enough.
    const auto keep = [this](std::string_view part) {
        // The room is what is left of the limit for the whole open line, not for this piece: with
        // 4000 bytes held, 96 more are taken and the rest of the line is dropped.
        const std::size_t room = m_open.size() < k_message_limit ? k_message_limit - m_open.size() : 0;
        m_open.append(part.substr(0, room));
    };
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
        keep(bytes.substr(0, end));
        // An empty line or a line of dots leaves m_last alone, so the last real message survives
        // them.
        if (std::optional<std::string> line = message_line(m_open)) m_last = std::move(*line);
        m_open.clear();
        bytes.remove_prefix(end + 1);
    }
    // What follows the last newline stays open and is continued by the next piece.
    keep(bytes);
}

std::string LastMessage::line() const {
    // A process that dies in the middle of a line leaves its newest message here without a
    // newline, so the open line goes before the last finished one.
    if (std::optional<std::string> open = message_line(m_open)) return *open;
    return m_last;
}

// For "Vulkan1: Card B (8 GiB)" the name is "Vulkan1" and the description "Card B", which is
// compared with the adapter. An empty listing, as after a failed probe, ends in "Vulkan0".
std::string text_device_name(std::string_view listing, std::string_view adapter) {
    std::optional<std::string> first;
    for (std::string_view line : split(listing, '\n')) {
        line = trim_ascii(line);
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        // A heading such as "Vulkan devices: 2" also has a colon; the space in its name rules it
        // out.
        if (!name.starts_with("Vulkan") || name.find(' ') != std::string_view::npos) continue;
        std::string_view description = line.substr(colon + 2);
        // Without " (" find gives npos, and substr then keeps the whole description.
        description = description.substr(0, description.find(" ("));
        if (equals_ascii_ci(description, adapter)) return std::string(name);
        if (!first) first = std::string(name);
    }
    return first.value_or("Vulkan0");
}

// No device means a run on the processor, which is asked for outright with "--device none";
// leaving the option out would let the server choose a card by itself.
std::vector<std::string> text_server_arguments(const TextEngineConfig& config, std::uint16_t port,
                                               unsigned threads, const std::optional<std::string>& device) {
    std::vector<std::string> args = {"--model",    config.model.string(),
                                     "--host",     "127.0.0.1",
                                     "--port",     std::to_string(port),
                                     "--threads",  std::to_string(threads),
                                     "--ctx-size", std::to_string(k_text_context_tokens),
                                     "--no-webui", "--parallel",
                                     "1",          "--jinja",
                                     "--device",   device.value_or("none")};
    if (device) args.insert(args.end(), {"--gpu-layers", "999"});
    return args;
}

// Held by engine_loop for as long as the process runs and shared through m_server with the other
// threads.
struct TextEngine::Server {
    std::shared_ptr<ChildProcess> process;
    std::uint16_t port = 0;
    std::string key;
    bool card = false;
    std::thread says;  // joined by the engine thread once the process ended

    // The reader ends only when the pipe does, so the process must have ended or been terminated
    // before the last reference goes. The reader also takes m_mutex to report progress: dropping
    // the last reference with that lock held could wait for ever.
    ~Server() {
        if (says.joinable()) says.join();
    }
};

// The server's last message, written by its reader thread and read by the
// engine thread once the reader has ended or meanwhile.
struct TextEngine::ServerSays {
    // A lock of its own, so that passing on messages does not need the engine's state lock.
    mutable std::mutex mutex;
    LastMessage last;

    void feed(std::string_view bytes) {
        std::lock_guard lock(mutex);
        last.feed(bytes);
    }
    std::string line() const {
        std::lock_guard lock(mutex);
        return last.line();
    }
};

// Either the server is set and the error is empty, or the server is null and the error says why.
struct TextEngine::StartOutcome {
    std::shared_ptr<Server> server;
    std::string error;  // when there is no server
};

TextEngine::TextEngine(TextEngineTimings timings) : m_timings(timings) {}

// The generation and m_closing change first, so that no worker publishes a server any more and
// ensure starts none. The joins come after the lock is released, because the workers and the idle
// watch need it to finish.
TextEngine::~TextEngine() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        ++m_generation;
        m_config.reset();
        end_server_locked();
        m_standing = {};
    }
    m_idle_signal.notify_all();
    if (m_idle_thread.joinable()) m_idle_thread.join();
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_workers_mutex);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) worker.thread.join();
}

// Takes m_mutex, so it must not be called with that lock held. The answer may be out of date on
// return: use it to give up early, and compare again under the lock before writing state.
bool TextEngine::is_current(std::uint64_t generation) const {
    std::lock_guard lock(m_mutex);
    return generation == m_generation;
}

// Needs m_mutex held, and the caller must raise m_generation under the same lock; otherwise
// engine_loop would take the end for a crash and start the server again. It only asks the
// processes to end and does not wait for them.
void TextEngine::end_server_locked() {
    // The engine thread that waits for the process sees it end, joins its
    // reader and finds the generation changed.
    if (m_server) m_server->process->terminate();
    if (m_starting) m_starting->terminate();
    m_server.reset();
    m_starting.reset();
}

// Joins only workers that have set their flag, their last step, so a worker still loading a model
// does not hold up the caller.
void TextEngine::join_finished() {
    std::lock_guard lock(m_workers_mutex);
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
}

void TextEngine::ensure(const TextEngineConfig& config) {
    join_finished();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing) return;
        // The same configuration is left alone while it loads or its process still runs. After a
        // failure, or when the exit status cannot be read, a new start follows, so calling ensure
        // again is also the way to retry.
        if (m_config && *m_config == config) {
            if (is_loading(m_standing)) return;
            if (std::holds_alternative<Standing::Ready>(m_standing.state) && m_server) {
                const Result<std::optional<int>> status = m_server->process->exit_status();
                if (status && !status->has_value()) return;
            }
        }
        end_server_locked();
        // Raised under the same lock that ended the old server, so the old worker finds itself
        // outdated at its next check.
        generation = ++m_generation;
        m_standing.state = Standing::Loading{config.adapter.has_value(), 0};
        m_config = config;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread gets its own copies of the configuration and the flag, since both outlive
        // this call only that way.
        std::thread thread([this, config, generation, done] {
            set_current_thread_name("orlato-text-engine");
            engine_loop(config, generation);
            done->store(true);
        });
        std::lock_guard lock(m_workers_mutex);
        m_workers.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        std::lock_guard lock(m_mutex);
        // Another caller may have begun a newer start or a stop since the lock was released, and
        // its standing must not be overwritten.
        if (generation == m_generation) {
            m_standing.state = Standing::Failed{std::string(k_start_failed) + "Windows gave it no thread."};
        }
    }
}

void TextEngine::stop() {
    std::lock_guard lock(m_mutex);
    stop_locked();
}

void TextEngine::stop_locked() {
    // With nothing to stop, the generation stays as it is. A failed engine still has its
    // configuration and so does go back to idle.
    if (!m_config && std::holds_alternative<Standing::Idle>(m_standing.state)) return;
    ++m_generation;
    m_config.reset();
    end_server_locked();
    m_standing.state = Standing::Idle{};
}

Standing TextEngine::standing() const {
    std::lock_guard lock(m_mutex);
    return m_standing;
}

// Empty while a server loads or warms up, since m_server is set only when it is ready.
std::optional<std::uint32_t> TextEngine::server_pid() const {
    std::lock_guard lock(m_mutex);
    if (!m_server) return std::nullopt;
    return m_server->process->pid();
}

// Every server process counts, so a card attempt that fails and the processor run after it make 2.
// The device probe does not count.
unsigned TextEngine::starts() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

TextServerLook TextEngine::look_for_server() {
    std::lock_guard lock(m_mutex);
    TextServerLook look;
    if (std::holds_alternative<Standing::Idle>(m_standing.state)) {
        look.kind = TextServerLook::Kind::Stopped;
    } else if (const auto* failed = std::get_if<Standing::Failed>(&m_standing.state)) {
        look.kind = TextServerLook::Kind::Failed;
        look.reason = failed->reason;
    } else if (std::holds_alternative<Standing::Ready>(m_standing.state) && m_server) {
        // Only a look that finds a ready server counts as use; asking for the standing does not
        // keep it loaded.
        m_last_use = Clock::now();
        look.kind = TextServerLook::Kind::Ready;
        look.lease = TextServerLease{m_server->port, m_server->key};
    } else {
        look.kind = TextServerLook::Kind::Loading;
    }
    return look;
}

// Each pass brings up one server and stays with it until it ends. A restart goes through the whole
// choice again, so the card gets another try even if the processor ran the model last time.
void TextEngine::engine_loop(TextEngineConfig config, std::uint64_t generation) {
    int quick_ends = 0;
    for (;;) {
        std::shared_ptr<Server> server;
        if (config.adapter) {
            ChildSpec probe = text_server_spec(config, {"--list-devices"}, "");
            const Result<CapturedOutput> listing = run_and_capture(std::move(probe), m_timings.devices_limit);
            const std::string device = text_device_name(listing ? listing->output : "", *config.adapter);
            StartOutcome started = start_server(config, device, generation);
            std::string error = std::move(started.error);
            if (started.server) {
                // Answering the health request is not enough on the card: the server must also get
                // through a real prompt, or the processor takes over. A processor run is used
                // without this test.
                error = warm_up(*started.server, generation);
                if (error.empty()) {
                    server = std::move(started.server);
                } else {
                    started.server->process->terminate();
                }
            }
            if (!server) {
                // A stop also ends the card's server and looks like a failure here. Checking first
                // keeps it from being logged as one and from starting a server on the processor.
                if (!is_current(generation)) return;
                log("the graphics card could not run the model, so the processor does: " + error);
                std::lock_guard lock(m_mutex);
                // The generation may have changed since the check above, which released the lock.
                if (generation != m_generation) return;
                m_standing.state = Standing::Loading{true, 0};
            }
        }
        if (!server) {
            StartOutcome started = start_server(config, std::nullopt, generation);
            std::lock_guard lock(m_mutex);
            // Once start_server has returned, m_starting no longer names the process, so a stop in
            // this gap cannot end it; this check does. On return the lock is released before the
            // server goes, whose reader may need it.
            if (generation != m_generation) {
                if (started.server) started.server->process->terminate();
                return;
            }
            if (!started.server) {
                m_standing.state = Standing::Failed{std::move(started.error)};
                return;
            }
            server = std::move(started.server);
        }
        {
            std::lock_guard lock(m_mutex);
            // Closes the same gap for a server that has just finished its warm-up.
            if (generation != m_generation) {
                server->process->terminate();
                return;
            }
            m_server = server;
            // With an adapter asked for but a server started without a device, this gives card
            // false and fell_back true.
            m_standing.state = Standing::Ready{server->card, config.adapter.has_value() && !server->card};
        }
        const auto ready_at = Clock::now();
        // Waits without the lock, so other threads can read the state and end the process, which
        // lets this call return.
        server->process->wait();
        // A run shorter than quick_end adds one, a longer one sets the count back to 1. Three runs
        // of 10 seconds each give 1, 2 and 3, and at 3 the loop gives up.
        quick_ends = Clock::now() - ready_at < m_timings.quick_end ? quick_ends + 1 : 1;
        {
            std::lock_guard lock(m_mutex);
            // A changed generation means the server was ended on purpose, and the state already
            // belongs to the stop or the newer start.
            if (generation != m_generation) return;
            m_server.reset();
            if (quick_ends < k_quick_ends_to_give_up) {
                m_standing.state = Standing::Loading{config.adapter.has_value(), 0};
            } else {
                m_standing.state = Standing::Failed{std::string(k_text_engine_keeps_stopping)};
            }
        }
        log("the model engine ended by itself");
        if (quick_ends >= k_quick_ends_to_give_up) return;
    }
}

// Returns once the health request gets a 200, or with the reason for the failure. The wait has no
// lock held, and a stop reaches the process through m_starting.
TextEngine::StartOutcome TextEngine::start_server(const TextEngineConfig& config,
                                                  const std::optional<std::string>& device,
                                                  std::uint64_t generation) {
    const auto failed = [](std::string_view reason) {
        return StartOutcome{nullptr, std::string(k_start_failed) + std::string(reason)};
    };
    const Result<std::uint16_t> port = free_loopback_port();
    if (!port) return failed("no port is free");
    const Result<std::string> bytes = system_random_bytes(k_key_bytes);
    if (!bytes) return failed("Windows gave no random numbers");

    auto server = std::make_shared<Server>();
    server->port = *port;
    server->key = hex_key(*bytes);
    server->card = device.has_value();
    ChildSpec spec =
        text_server_spec(config, text_server_arguments(config, *port, server_threads(), device), server->key);
    spec.errors = ChildStream::Pipe;
    ChildStart child = start_child(spec);
    if (!child) return failed(child.error().error.text);
    server->process = std::shared_ptr<ChildProcess>(std::move(*child));
    {
        std::lock_guard lock(m_mutex);
        ++m_starts;
        // Comparing and setting m_starting under one lock leaves no gap: a stop either came before
        // and is seen here, or comes later and finds the process to end.
        if (generation != m_generation) {
            server->process->terminate();
            return failed("stopped");
        }
        m_starting = server->process;
    }
    // The messages are read from the start: a server that fills the pipe
    // while loading would otherwise block. They go to engine.log, and the
    // loader's dots show how far loading has come.
    auto says = std::make_shared<ServerSays>();
    // The thread takes the pipe and shares the messages, but holds no reference to the Server; one
    // would keep the Server alive from the very thread its destructor joins.
    if (std::unique_ptr<ChildReader> pipe = server->process->take_errors()) {
        try {
            server->says = std::thread([this, generation, card = server->card, says, pipe = std::move(pipe)] {
                set_current_thread_name("orlato-text-says");
                std::ofstream engine_log = open_engine_log();
                LoadProgress progress;
                for (std::string piece = pipe->read_some(4096); !piece.empty();
                     piece = pipe->read_some(4096)) {
                    // Without a usable log file the pipe is still read, for the progress and the
                    // last message.
                    if (engine_log)
                        engine_log.write(piece.data(), static_cast<std::streamsize>(piece.size())).flush();
                    says->feed(piece);
                    const std::optional<unsigned> read = progress.feed(piece);
                    if (!read) continue;
                    std::lock_guard lock(m_mutex);
                    // Messages keep coming after loading; without this check a late one could turn
                    // a ready engine, or that of a newer start, back to loading.
                    if (generation == m_generation && is_loading(m_standing)) {
                        m_standing.state = Standing::Loading{card, *read};
                    }
                }
            });
        } catch (const std::system_error& e) {
            // The start goes on without a reader: the percentage then does not move, and a failure
            // is logged without the server's own words.
            log(std::string("the text model's messages go unread: ") + e.what());
        }
    }

    // An empty reason means success and lets the process live. m_starting is cleared only if it
    // still names this process, as a newer start may have put its own there.
    const auto finish = [&](std::string_view reason) {
        std::lock_guard lock(m_mutex);
        if (m_starting == server->process) m_starting.reset();
        if (!reason.empty()) server->process->terminate();
    };
    // A model that does not load is named in the server's last message
    // ("error loading model: ..."); the reader has it all once the process
    // has ended and its pipe closed.
    const auto log_last_message = [&](std::string_view reason) {
        // Call finish first: while the process lives, the reader waits for more output and this
        // join would not return.
        if (server->says.joinable()) server->says.join();
        const std::string line = says->line();
        log("the text model could not be loaded: " + std::string(reason) +
            (line.empty() ? std::string() : "; the engine said: " + line));
    };
    const auto started = Clock::now();
    const EngineAddress address{server->port};
    const std::string auth = "Authorization: Bearer " + server->key + "\r\n";
    for (;;) {
        // Looked at before the health request, so that a server that could not load its model is
        // reported at once and not after the whole ready limit.
        if (const auto status = server->process->exit_status(); status && status->has_value()) {
            const std::string reason = "it stopped while loading (" + std::to_string(**status) + ")";
            finish(reason);
            log_last_message(reason);
            return failed(reason);
        }
        const Result<HttpReply> health =
            engine_request(address, "GET /health", auth, "", m_timings.health_limit);
        // No answer and any other status both count as still loading.
        if (health && health->status == 200) {
            finish("");
            return StartOutcome{std::move(server), {}};
        }
        if (!is_current(generation)) {
            finish("stopped");
            return failed("stopped");
        }
        // Checked only between requests, so the wait can run past the limit by the last request
        // and pause.
        if (Clock::now() - started > m_timings.ready_limit) {
            finish("the model took too long to load");
            log_last_message("the model took too long to load");
            return failed("the model took too long to load");
        }
        std::this_thread::sleep_for(m_timings.ready_poll);
    }
}

std::string TextEngine::warm_up(const Server& server, std::uint64_t generation) {
    // The warm-up may take minutes on a slow card: until it is done the
    // process counts as starting, so that a stop or a newer configuration
    // ends it and the request with it.
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return "stopped";
        m_starting = server.process;
    }
    // Clears m_starting on every way out, a failed request included, unless a newer start has put
    // its own process there.
    struct Done {
        TextEngine& engine;
        const std::shared_ptr<ChildProcess>& process;
        ~Done() {
            std::lock_guard lock(engine.m_mutex);
            if (engine.m_starting == process) engine.m_starting.reset();
        }
    } done{*this, server.process};
    const std::string headers =
        "Content-Type: application/json\r\nAuthorization: Bearer " + server.key + "\r\n";
    const Result<HttpReply> reply = engine_request(EngineAddress{server.port}, "POST /v1/chat/completions",
                                                   headers, warm_up_body(), m_timings.warm_up_limit);
    if (!reply) return reply.error().text;
    // Only the status counts; the text of the answer is not looked at.
    if (reply->status != 200)
        return "the engine answered with an error (" + std::to_string(reply->status) + ")";
    return {};
}

// Meant to be called again after each start: a watch ends once there is no server left to watch,
// and a running one makes this call do nothing.
void TextEngine::start_idle_watch() {
    std::lock_guard lock(m_mutex);
    if (m_idle_running || m_closing) return;
    // A watch that ended has cleared the flag as its last step under the
    // lock, so joining it here waits at most for its return.
    if (m_idle_thread.joinable()) m_idle_thread.join();
    m_idle_running = true;
    try {
        m_idle_thread = std::thread([this] {
            set_current_thread_name("orlato-text-idle");
            idle_loop();
        });
    } catch (const std::system_error& e) {
        // Cleared again so that a later call can try once more.
        m_idle_running = false;
        log(std::string("the text model stays loaded while unused: ") + e.what());
    }
}

void TextEngine::idle_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Only closing wakes the watch early. The lock is free during the wait and held again for
        // the checks below.
        m_idle_signal.wait_for(lock, m_timings.idle_check, [this] { return m_closing; });
        if (m_closing) break;
        // Use is compared only at each check, so a server can stay longer than the limit. With
        // both times at 30 minutes and a last use at minute 10, the check at minute 30 sees 20
        // minutes and keeps it; the one at minute 60 sees 50 and stops it.
        if (m_server && Clock::now() - m_last_use >= m_timings.idle_limit) stop_locked();
        // A server that is being restarted counts as loading, so the watch outlives a crash and
        // ends only when the engine is idle or has failed.
        if (!m_server && !is_loading(m_standing)) break;
    }
    m_idle_running = false;
}

TextEngine& text_engine() {
    // Built at the first call, which C++ makes safe between threads, and destroyed at normal
    // program exit, where the destructor ends the server.
    static TextEngine engine;
    return engine;
}

}  // namespace orlato
