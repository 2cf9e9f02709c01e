#pragma once
// The program's log: one line per entry, "[" whole seconds since 1970 "] "
// message, appended to orlato.log in the log folder, and every entry echoed to
// the standard error stream. No levels, no rotation.
//
// Any thread, at any time, including before the folder is known and during
// shut-down. Entries from different threads never share a line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orlato {

// The longest message an entry keeps. Callers cut the values they quote
// (cut_text of base/text.h); this is the last guard for one that did not, so
// that a single entry can never grow the file by megabytes.
inline constexpr std::size_t k_log_message_bytes = 8192;

// Writes one entry. Never fails: when the folder cannot be created or the file
// cannot be opened, the entry goes to the standard error stream only. A
// message longer than k_log_message_bytes is cut as cut_text does.
void log(std::string_view message);

// The folder that holds orlato.log (the data folder), or nothing to log to the
// standard error stream only. Normally set once by the program entry.
void set_log_folder(std::optional<std::filesystem::path> folder);

// The full path of the log file as a native string that stays valid for the
// rest of the process, or null when no folder is set. A lock-free read, so a
// crash handler running in a signal may use it to append its last line.
const std::filesystem::path::value_type* log_file_for_crash_handler();

// The entry as it is written to the file, without the echo: "[", the seconds,
// "] ", the message and a line feed. Negative times (a clock before 1970)
// count as 0.
std::string format_log_line(long long seconds_since_epoch, std::string_view message);

}  // namespace orlato
