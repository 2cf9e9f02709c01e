#pragma once
// The one log line written for a panic: a failure no code path handles (an
// exception nobody catches, std::terminate, a fatal signal or exception of
// the operating system). The handlers themselves are in platform/panic.h.
// Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// A source location that a panic cannot know: C++ keeps no record of where an
// uncaught exception was thrown, and a fault has no source line at all.
inline constexpr std::string_view k_unknown_panic_file = "unknown";

// "panic on " + thread name + ": panicked at " + file:line:column, then, when
// there is a message, ":" + line feed + message; every line break (CR LF, CR
// or LF) of the result becomes a single space, so the entry is one line.
std::string format_panic_line(std::string_view thread_name, std::string_view file, unsigned line,
                              unsigned column, std::optional<std::string_view> message);

// The message of the exception being handled, for a terminate handler: what()
// of a std::exception, a fixed text for anything else thrown, nothing when
// std::terminate was called without an exception. Never throws.
std::optional<std::string> current_exception_message() noexcept;

}  // namespace orlato
