#pragma once
// The one log line written for a panic: a failure no code path handles (an
// exception nobody catches, std::terminate, a fatal signal or exception of
// the operating system). The handlers themselves are in platform/panic.h;
// they build the line only through these functions, so its wording lives
// here alone. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/fixed_line.h"

namespace orlato {

// A source location that a panic cannot know: C++ keeps no record of where an
// uncaught exception was thrown, and a fault has no source line at all.
inline constexpr std::string_view k_unknown_panic_file = "unknown";

// "panic on " + thread name + ": panicked at " + file:line:column, then, when
// there is a message, ":" + line feed + message; every line break (CR LF, CR
// or LF) of the result becomes a single space, so the entry is one line.
std::string format_panic_line(std::string_view thread_name, std::string_view file, unsigned line,
                              unsigned column, std::optional<std::string_view> message);

// The panic line of this thread with an unknown location and the message:
// C++ keeps no record of where an uncaught exception was thrown, and a
// processor fault has no source line.
std::string panic_line_here(std::optional<std::string_view> message);

// The line of a fault the system reports (a fatal signal on Linux, a
// processor exception on Windows), for a crash handler: "[" + seconds since
// 1970 + "] " + the panic line of an unknown location whose message is the
// fault, then a line feed. Appended to `entry` without allocating; returns
// where the text after the time starts, which is what goes to the standard
// error stream.
std::size_t add_signal_panic_entry(FixedLine& entry, unsigned long long seconds, std::string_view thread_name,
                                   std::string_view signal_name) noexcept;
std::size_t add_exception_panic_entry(FixedLine& entry, unsigned long long seconds, std::string_view thread_name,
                                      unsigned long code) noexcept;

// The message of the exception being handled, for a terminate handler: what()
// of a std::exception, a fixed text for anything else thrown, nothing when
// std::terminate was called without an exception. Never throws.
std::optional<std::string> current_exception_message() noexcept;

}  // namespace orlato
