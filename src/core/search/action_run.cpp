// Running an action's program: the threads of one run, the time limit, and
// the texts of its failures.

#include "core/search/action_run.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/thread_name.h"
#include "base/unicode.h"
#include "core/search/action_arguments.h"
#include "core/search/action_launch.h"
#include "platform/machine_info.h"

namespace orlato {
namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;
// After a termination the system needs a moment to end the program; one that
// is still there after this is left to itself.
constexpr std::chrono::seconds k_terminate_wait{5};
// A worker told to stop (its stream cancelled, or the program ended) returns
// within this time, or is left behind.
constexpr std::chrono::seconds k_worker_stop_wait{1};

enum Worker : std::size_t { k_input, k_output, k_errors, k_exit, k_worker_count };

struct StreamBytes {
    std::string bytes;
    std::size_t limit = 0;
};

// What the workers of one run share with the action thread. Workers that are
// left behind keep it alive through their own reference.
struct RunState {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<bool, k_worker_count> finished{};
    bool exited = false;
    std::optional<long long> exit_code;
    StreamBytes output{{}, k_action_output_limit};
    StreamBytes errors{{}, k_action_errors_limit};

    void finish(Worker worker) {
        std::lock_guard lock(mutex);
        finished[worker] = true;
        changed.notify_all();
    }
};

void read_stream(ChildReader& reader, StreamBytes& stream, RunState& state) {
    for (;;) {
        std::string chunk = reader.read_some(k_read_chunk);
        if (chunk.empty()) return;
        std::lock_guard lock(state.mutex);
        // Past the limit the bytes are read and dropped, so that the program
        // is never held up by a pipe nobody empties.
        if (stream.bytes.size() < stream.limit)
            stream.bytes.append(chunk, 0, std::min(chunk.size(), stream.limit - stream.bytes.size()));
    }
}

class Run {
public:
    Run(std::shared_ptr<ChildProcess> process, std::string text)
        : m_process(std::move(process)), m_text(std::move(text)), m_state(std::make_shared<RunState>()) {
        m_input = std::shared_ptr<ChildWriter>(m_process->take_input());
        m_output = std::shared_ptr<ChildReader>(m_process->take_output());
        m_errors = std::shared_ptr<ChildReader>(m_process->take_errors());
    }

    // Stops and settles every worker, whatever path the run took.
    ~Run() { stop_workers(); }

    // Starts the four workers. The reason when one could not be started.
    std::optional<std::string> start() {
        auto state = m_state;
        if (m_input) {
            auto input = m_input;
            std::string text = m_text;
            if (auto failure = start_worker(k_input, "orlato-action-in", [state, input, text] {
                    input->write_all(text);
                    input->close();
                    state->finish(k_input);
                }))
                return failure;
        } else {
            mark_finished(k_input);
        }
        for (const auto& entry : {std::tuple{k_output, m_output, &state->output},
                                  std::tuple{k_errors, m_errors, &state->errors}}) {
            Worker worker = std::get<0>(entry);
            std::shared_ptr<ChildReader> reader = std::get<1>(entry);
            StreamBytes* stream = std::get<2>(entry);
            if (!reader) {
                mark_finished(worker);
                continue;
            }
            if (auto failure = start_worker(worker, "orlato-action-out", [state, reader, stream, worker] {
                    read_stream(*reader, *stream, *state);
                    state->finish(worker);
                }))
                return failure;
        }
        auto process = m_process;
        return start_worker(k_exit, "orlato-action-exit", [state, process] {
            std::optional<long long> code = process->wait();
            std::lock_guard lock(state->mutex);
            state->exited = true;
            state->exit_code = code;
            state->finished[k_exit] = true;
            state->changed.notify_all();
        });
    }

    // Waits for the program's end; false when the limit passed first.
    bool wait_for_exit(std::uint32_t limit_seconds) {
        std::unique_lock lock(m_state->mutex);
        auto exited = [this] { return m_state->exited; };
        if (limit_seconds == 0) {
            m_state->changed.wait(lock, exited);
            return true;
        }
        return m_state->changed.wait_for(lock, std::chrono::seconds(limit_seconds), exited);
    }

    void terminate() {
        m_process->terminate();
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, k_terminate_wait, [this] { return m_state->exited; });
    }

    // After the end: the readers get a little time to take what is still in
    // the pipes, then what they have counts.
    void wait_for_readers() {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, k_action_reader_grace, [this] {
            return m_state->finished[k_output] && m_state->finished[k_errors];
        });
    }

    std::optional<long long> exit_code() {
        std::lock_guard lock(m_state->mutex);
        return m_state->exit_code;
    }
    std::pair<std::string, std::string> streams() {
        std::lock_guard lock(m_state->mutex);
        return {m_state->output.bytes, m_state->errors.bytes};
    }

private:
    template <class Body>
    std::optional<std::string> start_worker(Worker worker, const char* name, Body body) {
        try {
            m_threads[worker] = std::thread([name, body = std::move(body)]() mutable {
                set_current_thread_name(name);
                body();
            });
            return std::nullopt;
        } catch (const std::exception& e) {
            mark_finished(worker);
            return std::string(e.what());
        }
    }

    void mark_finished(Worker worker) { m_state->finish(worker); }

    void stop_workers() {
        if (m_input) m_input->cancel();
        if (m_output) m_output->cancel();
        if (m_errors) m_errors->cancel();
        {
            std::unique_lock lock(m_state->mutex);
            m_state->changed.wait_for(lock, k_worker_stop_wait, [this] {
                for (bool done : m_state->finished)
                    if (!done) return false;
                return true;
            });
        }
        for (std::size_t i = 0; i < k_worker_count; ++i) {
            if (!m_threads[i].joinable()) continue;
            bool done;
            {
                std::lock_guard lock(m_state->mutex);
                done = m_state->finished[i];
            }
            // A worker still blocked here waits on a program that ignored its
            // termination or on a pipe that a program's own child keeps open.
            // It is left behind; it holds its own references to everything it
            // touches, and ends when the system lets its call return.
            if (done)
                m_threads[i].join();
            else
                m_threads[i].detach();
        }
    }

    std::shared_ptr<ChildProcess> m_process;
    std::string m_text;
    std::shared_ptr<RunState> m_state;
    std::shared_ptr<ChildWriter> m_input;
    std::shared_ptr<ChildReader> m_output, m_errors;
    std::array<std::thread, k_worker_count> m_threads;
};

}  // namespace

ActionFailure not_started_failure(std::string_view program, std::string_view reason) {
    return {ActionFailureReason::NotStarted,
            std::string(program) + " could not be started: " + std::string(reason)};
}

ActionFailure timed_out_failure(std::uint32_t seconds) {
    return {ActionFailureReason::TimedOut,
            "It took longer than " + std::to_string(seconds) + " seconds and was stopped."};
}

ActionFailure ended_with_error_failure(std::optional<long long> exit_code, std::string_view errors) {
    std::string text = exit_code ? "The program ended with exit code " + std::to_string(*exit_code) + "."
                                 : std::string("The program was ended.");
    std::string line = first_error_line(errors);
    if (!line.empty()) text += "\n It said: " + cut_text(line);
    return {ActionFailureReason::EndedWithError, std::move(text)};
}

ActionFailure not_delivered_failure(std::string_view reason) {
    return {ActionFailureReason::NotDelivered,
            "What it wrote could not be passed on: " + std::string(reason)};
}

std::string decode_program_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return utf32_to_utf8(utf8_to_utf32(bytes));
}

std::string decode_action_output(std::string_view bytes) {
    std::string text = decode_program_text(bytes);
    constexpr std::string_view k_bom = "\xEF\xBB\xBF";
    std::string_view rest = text;
    if (rest.starts_with(k_bom)) rest.remove_prefix(k_bom.size());
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') continue;
        out.push_back(rest[i]);
    }
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    return out;
}

std::string first_error_line(std::string_view errors) {
    std::string text = decode_program_text(errors);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        line = trim_unicode(line);
        if (!line.empty()) return cut_characters(line, k_action_error_line_limit);
    }
    return {};
}

std::string cut_characters(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only, so that the cut never splits a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

ActionRun run_action(const Action& action, std::string_view text, const ActionLauncher& launch) {
    Result<std::vector<std::string>> arguments = parse_action_arguments(action.arguments, text);
    if (!arguments)
        return std::unexpected(ActionFailure{ActionFailureReason::Arguments, arguments.error().text});
    std::string program(trim_unicode(action.program));
    if (program.empty())
        return std::unexpected(
            ActionFailure{ActionFailureReason::Arguments, std::string(k_action_needs_program)});

    ChildStart started = launch(action_child_spec(program, std::move(*arguments), text));
    if (!started)
        return std::unexpected(not_started_failure(program, start_failure_reason(started.error(), running_on_windows())));

    Run run(std::shared_ptr<ChildProcess>(std::move(*started)), std::string(text));
    if (std::optional<std::string> failure = run.start()) {
        run.terminate();
        return std::unexpected(not_started_failure(program, *failure));
    }
    if (!run.wait_for_exit(action.timeout)) {
        run.terminate();
        return std::unexpected(timed_out_failure(action.timeout));
    }
    run.wait_for_readers();
    auto [output, errors] = run.streams();
    std::optional<long long> code = run.exit_code();
    if (!code || *code != 0) return std::unexpected(ended_with_error_failure(code, errors));
    return decode_action_output(output);
}

}  // namespace orlato
