#pragma once
// The vocabulary shared by the dictation session, its paths and the host:
// the modes a dictation runs in, how its text is tidied, and the single
// result each session leaves for the host.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/rewrite/rewrite_engine.h"
#include "core/settings.h"

namespace orlato {

// The numbers are fixed: the control pipe and the host refer to them.
enum class DictationMode : std::uint8_t {
    Type = 0,
    TypeEnter = 1,
    Capture = 2,
    Search = 3,
    Memo = 4,
    Command = 5,
    Action = 6,  // with an action index 0 to 7
};

// "type", "type-enter", "capture", "search", "memo", "command", "action".
std::string_view mode_name(DictationMode mode);
// The six names a pipe request may use ("action" is not one of them).
std::optional<DictationMode> parse_request_mode(std::string_view name);

// The rewrite kind of a cleanup that is not Plain.
RewriteKind rewrite_kind(Cleanup kind);
// The cleanup of a mode under these settings: mode 0 `cleanup`, mode 1
// `cleanup_enter`, mode 6 the action's own (None for an index without an
// action); every other mode None.
Cleanup mode_cleanup(const Settings& settings, DictationMode mode, int action_index);

// What a control-pipe client asked the host to do.
enum class PipeCommand : std::uint8_t { Start, Stop, Toggle };

// A control-pipe request: handed from the pipe's thread to the host, and
// kept by the dictation it started so that its answer and events reach the
// right program.
struct PipeRequest {
    std::uint64_t client = 0;
    std::optional<std::string> id;
    PipeCommand command = PipeCommand::Start;
    // For Start and Toggle; "type" when the request named none.
    DictationMode mode = DictationMode::Type;
    bool operator==(const PipeRequest&) const = default;
};

struct Notice {
    std::string title;
    std::string message;
    bool warning = false;
    bool operator==(const Notice&) const = default;
};

// Mode 2: the text, or nothing when the dictation was cancelled.
struct CapturedOutcome {
    std::optional<std::string> text;
    std::optional<PipeRequest> request;
    bool operator==(const CapturedOutcome&) const = default;
};
// Mode 3: what to search for.
struct SearchOutcome {
    std::string text;
    bool operator==(const SearchOutcome&) const = default;
};
// Mode 4.
struct MemoSavedOutcome {
    std::filesystem::path path;
    double seconds = 0;
    bool on_clipboard = false;
    // The pipe request that started the memo, for its event's id.
    std::optional<PipeRequest> request;
    bool operator==(const MemoSavedOutcome&) const = default;
};
// Mode 6: the text for the action, and a notice about a cleanup that did not work.
struct ActionOutcome {
    int index = 0;
    std::string text;
    std::optional<Notice> notice;
    bool operator==(const ActionOutcome&) const = default;
};
// The session left nothing for the host.
struct NothingOutcome {
    bool operator==(const NothingOutcome&) const = default;
};

using SessionOutcome =
    std::variant<NothingOutcome, CapturedOutcome, SearchOutcome, MemoSavedOutcome, ActionOutcome, Notice>;

struct SessionError {
    // The error's full text, with its kind's prefix ("transcription failed: ...").
    std::string message;
    // The user has to change something under Settings (a TranscriptionSetup error).
    bool setup = false;
    DictationMode mode = DictationMode::Type;
    std::optional<PipeRequest> request;
    bool operator==(const SessionError&) const = default;
};

// The notice titles and texts of the dictation paths.
inline constexpr std::string_view k_no_sound_title = "Your microphone sends no sound";
inline constexpr std::string_view k_no_sound_message =
    "Orlato heard only silence, so there was nothing to type. Check that the microphone is plugged in, "
    "switched on and turned up, or pick another one under Settings, General, Microphone.";
inline constexpr std::string_view k_typed_as_said = "Typed as you said it";
inline constexpr std::string_view k_caret_moved = "The caret moved while you spoke, so what you said was left as it is.";
inline constexpr std::string_view k_too_long_to_tidy = "That was too long to tidy in one go.";
inline constexpr std::string_view k_model_wrote_nothing = "The model wrote nothing.";
inline constexpr std::string_view k_cleanup_stopped = "Cleanup stopped partway";
inline constexpr std::string_view k_end_missing = "The end of what you said is missing. ";
inline constexpr std::string_view k_nothing_changed = "Nothing was changed";
inline constexpr std::string_view k_no_instruction = "No instruction was heard.";
inline constexpr std::string_view k_select_first =
    "Select the text first, then hold the key and say what to do with it.";
inline constexpr std::string_view k_selection_too_long = "The selection is too long to edit in one go.";
inline constexpr std::string_view k_moved_window = "You moved to another window before the text was ready.";

}  // namespace orlato
