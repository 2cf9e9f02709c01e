#pragma once
// One dictation from its start to its single result, as run on the thread
// "orlato-dictation" by the dictation state. The state snapshots what the
// session needs when it starts (the context, the host's callbacks) and shares
// only the flags with it; everything else belongs to the session's thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/audio/capture_session.h"
#include "core/dictation/dictation_state.h"
#include "core/dictation/dictation_types.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/settings/settings.h"
#include "core/stt/provider_slot.h"
#include "core/words/phrase_table.h"

namespace orlato {

// What apply_settings builds from one settings snapshot. Never changed once
// built: a new snapshot gives a new context, and sessions keep the one they
// started with.
struct DictationContext {
    Settings settings;
    std::shared_ptr<ProviderSlot> provider;
    // Null when cleanup and editing are not available.
    std::shared_ptr<RewriteEngine> rewrite;
    PhraseTables tables;
};

// The flags a session shares with the host thread.
struct SessionFlags {
    // stop_requested, cancelled, key_held, silence_stopped and the levels.
    CaptureSession capture;
    // The host's Enter hotkey was pressed during this dictation.
    std::atomic<bool> enter_at_end{false};
    // Set by the session once its result is queued.
    std::atomic<bool> ended{false};
};

struct SessionJob {
    DictationMode mode = DictationMode::Type;
    int action_index = 0;
    std::optional<PipeRequest> request;
    std::shared_ptr<const DictationContext> context;
    std::shared_ptr<SessionFlags> flags;
    // Owned by the dictation state, which outlives its sessions.
    const DictationServices* services = nullptr;
    std::function<void(bool)> pause_enter;
    std::function<void(std::string_view)> transcript;
};

struct SessionEnd {
    // The outcome, or the error that ended the session.
    Result<SessionOutcome> result = NothingOutcome{};
    // Whether any text was typed for this dictation.
    bool typed = false;
    // What the session handed on before the error that ended it: the text a
    // capture's pipe client asked for, which reaches it before the error.
    std::optional<SessionOutcome> delivered;
};

// Runs the whole session on the calling thread. Never throws.
SessionEnd run_session(const SessionJob& job);

// The memo path (mode 4), on the session's thread.
SessionEnd run_memo_session(const SessionJob& job);

// Writes a line to the services' log, or the program's log.
void session_log(const SessionJob& job, std::string_view line);

}  // namespace orlato
