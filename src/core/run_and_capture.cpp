// Running a program to its end on top of the launcher of either system: two readers drain
// the output streams at once, so that a program filling one while we wait on
// the other cannot stall, and the caller's thread keeps the time limit.

#include "core/run_and_capture.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/thread_name.h"

namespace orlato {
namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;
constexpr std::chrono::milliseconds k_exit_poll{5};

struct Drained {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
};

// Reads the stream to its end (or until cancelled) on a thread of its own.
class StreamDrain {
public:
    StreamDrain(std::unique_ptr<ChildReader> reader, std::string& sink, Drained& drained)
        : m_reader(std::move(reader)), m_sink(sink), m_drained(drained) {}
    ~StreamDrain() { stop(); }

    Status start(const char* name) {
        try {
            m_thread = std::thread([this, name] {
                set_current_thread_name(name);
                for (;;) {
                    std::string piece = m_reader->read_some(k_read_chunk);
                    if (piece.empty()) break;
                    m_sink += piece;
                }
                std::lock_guard lock(m_drained.mutex);
                ++m_drained.finished;
                m_drained.changed.notify_all();
            });
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return {};
    }

    void stop() {
        m_reader->cancel();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::unique_ptr<ChildReader> m_reader;
    std::string& m_sink;
    Drained& m_drained;
    std::thread m_thread;
};

}  // namespace

Result<CapturedOutput> run_and_capture(ChildSpec spec, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    spec.input = ChildStream::Nothing;
    spec.output = ChildStream::Pipe;
    spec.errors = ChildStream::Pipe;
    spec.lifetime = ChildLifetime::EndsWithUs;
    spec.lookup = ProgramLookup::AsGiven;
    auto started = start_child(spec);
    if (!started) return std::unexpected(started.error().error);
    ChildProcess& child = **started;

    CapturedOutput captured;
    Drained drained;
    // Declared after the child, so that they stop before it goes.
    StreamDrain output(child.take_output(), captured.output, drained);
    StreamDrain errors(child.take_errors(), captured.errors, drained);
    if (auto begun = output.start("orlato-run-out"); !begun) return std::unexpected(begun.error());
    if (auto begun = errors.start("orlato-run-err"); !begun) return std::unexpected(begun.error());

    bool finished;
    {
        std::unique_lock lock(drained.mutex);
        finished = drained.changed.wait_until(lock, deadline, [&] { return drained.finished == 2; });
    }
    std::optional<int> status;
    while (finished) {
        auto now = child.exit_status();
        if (!now) return std::unexpected(now.error());
        status = *now;
        if (status) break;
        if (std::chrono::steady_clock::now() >= deadline)
            finished = false;
        else
            std::this_thread::sleep_for(k_exit_poll);
    }
    if (!finished) {
        // Ends the program and anything it started, which closes the pipes.
        child.terminate();
        (void)child.terminate_and_wait();
        output.stop();
        errors.stop();
        return fail("it did not finish in time");
    }
    output.stop();
    errors.stop();
    captured.exit_status = *status;
    return captured;
}

}  // namespace orlato
