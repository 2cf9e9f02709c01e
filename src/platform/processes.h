#pragma once
// Starting programs as child processes: the engine servers and the probes of
// the engine runner, and the user's action programs, all through one launcher.
// The caller says everything the child gets: the program, the exact argument
// list, the whole environment or ours, the working folder, and for each
// standard stream whether it is a pipe of ours or goes nowhere. No shell and
// no console window are involved, so an argument reaches the program as data
// and never as a command.
//
// Linux: every fork happens on one thread that lives as long as the program
// ("orlato-spawner"), since the kernel ties a parent-death signal to the
// thread that forked. The child leads a process group of its own, so that
// suspending and ending reach whatever it starts; a child that ends with us
// is sent SIGKILL when this program goes (PR_SET_PDEATHSIG).
// Windows: CreateProcessW without a window, each argument quoted by the
// command-line rules and only the child's ends of its pipes inherited
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST); a child that ends with us runs in a job
// object that kills it, and whatever it started, when the job's handle closes.
//
// Threads: start_child and current_environment on any thread.
// One ChildProcess may be shared by the threads that use it: wait() on one
// thread while terminate() is called on another; each stream is taken once
// and then used by one thread, and its cancel() may come from any.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orlato {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// What one of the child's standard streams is connected to.
enum class ChildStream {
    Nothing,  // the null device
    Pipe,     // a pipe whose other end the ChildProcess hands over once
};

enum class ChildLifetime {
    // Ended when its ChildProcess goes and when this program ends, however it
    // ends.
    EndsWithUs,
    // Left running when its ChildProcess goes; terminate() ends it (and on
    // Linux its process group).
    OnItsOwn,
};

// How the program is found; "SearchPath" would clash with the macro of that
// name in windows.h.
enum class ProgramLookup {
    AsGiven,       // the program is a path, used as it is
    SystemSearch,  // a bare name is looked up as the system looks up programs
};

struct ChildSpec {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // without the program name
    // The whole environment of the child; nothing to inherit ours. On Windows
    // names that differ only in case are one variable, and the last given
    // wins; a value is cut at a NUL character on both systems.
    std::optional<EnvironmentPairs> environment;
    std::filesystem::path working_folder;  // empty: ours
    ChildStream input = ChildStream::Nothing;
    ChildStream output = ChildStream::Nothing;
    ChildStream errors = ChildStream::Nothing;
    ChildLifetime lifetime = ChildLifetime::EndsWithUs;
    ProgramLookup lookup = ProgramLookup::AsGiven;
};

// Our end of the child's standard output or error.
class ChildReader {
public:
    virtual ~ChildReader() = default;
    // Up to `max` bytes as they arrive; empty at the end of the stream, on a
    // failure, or once cancel() has been called.
    virtual std::string read_some(std::size_t max) = 0;
    // Makes a blocked read_some return empty, now and later. Any thread.
    virtual void cancel() = 0;
};

// Our end of the child's standard input; closed when the object goes.
class ChildWriter {
public:
    virtual ~ChildWriter() = default;
    // Writes all bytes. False when the child no longer reads, on a failure,
    // or once cancel() has been called.
    virtual bool write_all(std::string_view bytes) = 0;
    // Closes our end now, so that the child sees the end of its input.
    virtual void close() = 0;
    // Makes a blocked write_all return false. Any thread; on Windows a write
    // blocked in the system is not interrupted (the caller leaves it behind).
    virtual void cancel() = 0;
};

class ChildProcess {
public:
    // A child that ends with us is ended (as terminate_and_wait does), and
    // no zombie or suspended thread is left behind. One that runs on its own
    // is left running; only our handles are released.
    virtual ~ChildProcess() = default;

    virtual std::uint32_t pid() const = 0;
    // The exit status once the child has ended; nothing while it runs. An
    // error when its state cannot be read. On Linux a death by signal N reads
    // as 128 + N.
    virtual Result<std::optional<int>> exit_status() = 0;
    // Blocks until the child has ended. Its exit code, or nothing when no
    // code could be read (on Linux: it was ended by a signal). Windows codes
    // are the unsigned 32-bit values.
    virtual std::optional<long long> wait() = 0;
    // Ends the child if it has not ended yet, without waiting: on Linux its
    // process group, on Windows the process (with its job, when it ends with
    // us, which ends whatever it started). Any thread, also while another
    // thread waits; harmless after the end.
    virtual void terminate() = 0;
    // Ends the child and waits until it has ended. Suspended threads are
    // released on the way.
    virtual Status terminate_and_wait() = 0;
    // Stops all of the child's threads. The reasons are the runner's own:
    // "the process has no threads", "its threads could not all be suspended,
    // so none was left suspended", or the system's message.
    virtual Status suspend() = 0;
    // Lets the threads stopped by suspend run again. "a thread is held
    // suspended by another" when some other program keeps one stopped
    // (Windows only: on Linux a stop signal is not counted per sender).
    virtual Status resume() = 0;

    // The streams asked for as pipes, each once; null when it was not asked
    // for or has been taken already.
    virtual std::unique_ptr<ChildWriter> take_input() = 0;
    virtual std::unique_ptr<ChildReader> take_output() = 0;
    virtual std::unique_ptr<ChildReader> take_errors() = 0;
};

// Why a child could not be started: the system's message, and whether the
// reason is that the program does not exist (or, looked up, was not found).
struct StartFailure {
    Error error;
    bool program_not_found = false;
};

using ChildStart = std::expected<std::unique_ptr<ChildProcess>, StartFailure>;

ChildStart start_child(const ChildSpec& spec);

// The environment of this process as (name, value) pairs.
EnvironmentPairs current_environment();

}  // namespace orlato
