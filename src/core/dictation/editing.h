#pragma once
// Editing by voice (mode 5): while the user speaks the instruction, the
// selected text of the window in front is read on the thread
// "orlato-selection"; afterwards the text model applies the instruction to it
// and the answer replaces the selection. Every refusal and failure leaves the
// selection as it was and reports a notice titled "Nothing was changed".
//
// The reader owns its thread and its own Desktop (a Desktop is used by one
// thread at a time); run_edit runs on the session's thread.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/dictation/dictation_types.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/typing/typer.h"
#include "core/typing/window_waiter.h"
#include "platform/desktop.h"

namespace orlato {

class SelectionReader {
public:
    // Notes the window in front (through the session's desktop) and starts
    // reading the selection on "orlato-selection" with a desktop of its own.
    // When the thread or its desktop cannot be had, that is logged and the
    // reader finds no selection (run_edit then tries once more itself).
    SelectionReader(Desktop& session_desktop, const DesktopFactory& factory);
    // Waits for the thread.
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // The window that was in front at the start.
    WindowHandle foreground() const { return m_foreground; }
    // Waits for the reading and returns what it found (once).
    std::optional<std::string> take();

private:
    WindowHandle m_foreground = k_no_window;
    std::optional<std::string> m_selection;
    std::thread m_thread;
};

struct EditJob {
    RewriteEngine& engine;
    // The spoken instruction, trimmed.
    std::string instruction;
    std::vector<std::string> languages;
    SelectionReader& selection;
    // The session's desktop and typer.
    Desktop& desktop;
    Typer& typer;
    const std::atomic<bool>& cancelled;
};

// A Notice ("Nothing was changed" ...) or NothingOutcome (edited, or
// cancelled). Only a typing error is returned as an error.
Result<SessionOutcome> run_edit(EditJob& job);

}  // namespace orlato
