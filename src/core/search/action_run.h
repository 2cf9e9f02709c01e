#pragma once
// Running a user's action: the program named by the action, with the
// dictated text in place of "{text}" in its arguments, on its standard input
// and in ORLATO_TEXT; waiting for it within the action's time limit; and
// turning what it printed into text, or its failure into the words the user
// is shown.
//
// run_action blocks its caller (the thread "orlato-action") for as long as
// the program runs, at most the time limit plus a few seconds. It starts the
// threads "orlato-action-in" (writes the text), "orlato-action-out" (two:
// standard output and standard error) and "orlato-action-exit" (waits for the
// program to end). The other functions are pure; any thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/settings/settings.h"
#include "platform/processes.h"

namespace orlato {

// Standard output is read up to this many bytes and standard error up to
// this many; more is read and dropped, so that a chatty program never blocks
// on a full pipe.
inline constexpr std::size_t k_action_output_limit = 1024 * 1024;
inline constexpr std::size_t k_action_errors_limit = 16 * 1024;
// The line of standard error shown to the user, in characters.
inline constexpr std::size_t k_action_error_line_limit = 200;
// How long the readers may go on after the program has ended: a program may
// leave a child of its own behind that keeps the pipes open.
inline constexpr std::chrono::seconds k_action_reader_grace{2};

inline constexpr std::string_view k_action_needs_program =
    "An action needs a program to run, such as powershell.exe.";

enum class ActionFailureReason {
    Arguments,       // the arguments or the program are unusable
    NotStarted,      // the program could not be started
    TimedOut,        // it ran longer than the limit and was ended
    EndedWithError,  // it ended with a code other than 0, or was ended
    NotDelivered,    // its output could not be typed or copied
};

struct ActionFailure {
    ActionFailureReason reason = ActionFailureReason::Arguments;
    std::string text;  // what the user is shown
    bool operator==(const ActionFailure&) const = default;
};

// The program's output text, or why the run failed.
using ActionRun = std::expected<std::string, ActionFailure>;

// --- the failures' texts
ActionFailure not_started_failure(std::string_view program, std::string_view reason);
ActionFailure timed_out_failure(std::uint32_t seconds);
// `exit_code` nothing: no code could be read. `errors`: the raw bytes the
// program wrote to standard error; its first non-blank line is quoted.
ActionFailure ended_with_error_failure(std::optional<long long> exit_code, std::string_view errors);
ActionFailure not_delivered_failure(std::string_view reason);

// --- text helpers
// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string decode_program_text(std::string_view bytes);
// Standard output as the action's result: decoded, a leading byte-order mark
// removed, CR LF pairs turned into LF, and trailing CRs and LFs removed.
std::string decode_action_output(std::string_view bytes);
// The first line of standard error that is not blank, trimmed and cut to
// k_action_error_line_limit characters; empty when there is none.
std::string first_error_line(std::string_view errors);
// The first `limit` characters (code points) of the text.
std::string cut_characters(std::string_view text, std::size_t limit);

// Starts the program; the platform's start_child in the program, a stand-in
// in tests.
using ActionLauncher = std::function<ChildStart(const ChildSpec&)>;

// Runs the action with the text (see the top of this file).
ActionRun run_action(const Action& action, std::string_view text,
                     const ActionLauncher& launch = start_child);

}  // namespace orlato
