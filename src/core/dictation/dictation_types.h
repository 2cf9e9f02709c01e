#pragma once
// The vocabulary shared by the dictation session, its paths and the host:
// how its text is tidied, and the single result each session leaves for the
// host. The modes are in dictation_mode.h, the pipe's requests with the pipe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/dictation/dictation_mode.h"
#include "core/pipe/pipe_command.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/settings/settings.h"

namespace orlato {

// The rewrite kind of a cleanup that is not Plain.
RewriteKind rewrite_kind(Cleanup kind);
// The cleanup of a mode under these settings: mode 0 `cleanup`, mode 1
// `cleanup_enter`, mode 6 the action's own (None for an index without an
// action); every other mode None.
Cleanup mode_cleanup(const Settings& settings, DictationMode mode, int action_index);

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
