#pragma once
// Starting a user's action program: a program with an exact argument list,
// the dictated text added to its environment as ORLATO_TEXT, its standard
// input, output and error connected to pipes of ours, and its working folder
// set to the user's home folder (Linux: $HOME; Windows: %USERPROFILE%) when
// that folder exists. No shell and no console window are involved, so the
// text reaches the program as data and never as a command.
//
// Linux: posix_spawnp searches PATH; the program leads a process group of its
// own, and terminating it kills that group. Windows: CreateProcessW with each
// argument quoted by the command-line rules, without a window; only the
// child's ends of the three pipes are inherited.
//
// Threads: start_action_process on any thread. One ActionProcess is shared by
// the threads of one run: wait() on one thread, terminate() on any other, and
// each stream taken once and then used by one thread (cancel() from any).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

// The variable that carries the dictated text to the program.
inline constexpr std::string_view k_action_text_variable = "ORLATO_TEXT";

struct ActionProcessSpec {
    // A bare name is looked up as the system looks up programs; a path is
    // used as it is.
    std::string program;
    std::vector<std::string> arguments;  // without the program name
    std::string text;                    // the value of ORLATO_TEXT
};

// Our end of the program's standard output or error.
class ActionReader {
public:
    virtual ~ActionReader() = default;
    // Up to `max` bytes as they arrive; empty at the end of the stream, on a
    // failure, or once cancel() has been called.
    virtual std::string read_some(std::size_t max) = 0;
    // Makes a blocked read_some return empty, now and later. Any thread.
    virtual void cancel() = 0;
};

// Our end of the program's standard input; closed when the object goes.
class ActionWriter {
public:
    virtual ~ActionWriter() = default;
    // Writes all bytes. False when the program no longer reads, on a failure,
    // or once cancel() has been called.
    virtual bool write_all(std::string_view bytes) = 0;
    // Closes our end now, so that the program sees the end of its input.
    virtual void close() = 0;
    // Makes a blocked write_all return false. Any thread; on Windows a write
    // blocked in the system is not interrupted (the caller leaves it behind).
    virtual void cancel() = 0;
};

class ActionProcess {
public:
    // Releases our handles; a program that still runs is left running.
    virtual ~ActionProcess() = default;

    // Each stream once; null after the first call.
    virtual std::unique_ptr<ActionWriter> take_input() = 0;
    virtual std::unique_ptr<ActionReader> take_output() = 0;
    virtual std::unique_ptr<ActionReader> take_errors() = 0;

    // Blocks until the program has ended. Its exit code, or nothing when no
    // code could be read (on Linux: it was ended by a signal). Windows codes
    // are the unsigned 32-bit values. Called once, from one thread.
    virtual std::optional<long long> wait() = 0;
    // Ends the program (and on Linux its process group) if it has not ended
    // yet. Any thread, also while another thread waits.
    virtual void terminate() = 0;
};

// Starts the program. The error text is the reason alone: for a program that
// cannot be found "Windows cannot find it. Give its whole path, or check its
// name." (Linux: "Orlato cannot find it. ..."), else the system's message.
Result<std::unique_ptr<ActionProcess>> start_action_process(const ActionProcessSpec& spec);

}  // namespace orlato
