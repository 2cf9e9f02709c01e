#pragma once
// Tidying a dictated text with the text model before it stays: in modes 0 and
// 1 the text typed while listening is replaced by the model's answer as the
// answer streams in; in mode 6 the answer is collected for the action. What
// was said is never lost: whenever the model cannot be used, or fails, the
// text stays as said and a notice tells why.
//
// Runs on the session's thread ("orlato-dictation").

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/dictation/dictation_types.h"
#include "core/rewrite/rewrite_engine.h"
#include "core/typing/typer.h"
#include "core/words/phrase_table.h"
#include "platform/desktop.h"

namespace orlato {

struct CleanupJob {
    RewriteEngine& engine;
    Cleanup kind = Cleanup::Clean;  // never Plain
    // The collected final text, trimmed, shaped with the table without snippets.
    std::string text;
    std::vector<std::string> languages;
    // The model's output is shaped with this table as it arrives, so snippet
    // phrases it kept become their texts; null when there are no snippets.
    const PhraseTable* snippets_only = nullptr;
    const std::atomic<bool>& cancelled;

    // Modes 0 and 1: the session's desktop and typer, and what the typer put
    // on screen for this dictation while listening (the text to replace).
    // Null typer in mode 6, where the output is collected.
    Desktop* desktop = nullptr;
    Typer* typer = nullptr;
    std::string typed;
    // The live typer or the session saw the user interfere while listening.
    bool interfered_while_listening = false;
};

struct CleanupResult {
    // The text that stands: the cleaned text, or the text as said.
    std::string text;
    // Why the text stayed as said, or that its end is missing.
    std::optional<Notice> notice;
};

// Errors only come from typing the replacement (Injection kind); a failing
// model gives a notice instead.
Result<CleanupResult> run_cleanup(CleanupJob& job);

}  // namespace orlato
