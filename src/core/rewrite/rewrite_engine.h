#pragma once
// The one interface through which dictation asks a text model to rewrite
// text: tidying what was just dictated (clean, prompt, email) and applying a
// spoken instruction to the selected text (command). The engines behind it
// (the Orlato Pro service, a text model on this PC) stream their answer piece
// by piece; the caller types or collects the pieces as they come.
//
// One engine is built per settings snapshot and shared by the dictation
// context and the sessions still using it, so implementations hold only
// thread-safe parts: several sessions may rewrite through one engine at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orlato {

// The numbers and names are what the services are sent.
enum class RewriteKind : std::uint8_t { Clean = 0, Prompt = 1, Email = 2, Command = 3 };

// "clean", "prompt", "email", "command".
std::string_view rewrite_kind_name(RewriteKind kind);

struct RewriteRequest {
    RewriteKind kind = RewriteKind::Clean;
    // The dictated text, or the selected text for Command.
    std::string text;
    // The spoken instruction; empty except for Command.
    std::string instruction;
    // The tags of the `languages` setting, in settings order.
    std::vector<std::string> languages;
};

// Limits of one rewrite, in Unicode scalar values.
inline constexpr std::size_t k_rewrite_text_limit = 24000;
inline constexpr std::size_t k_rewrite_instruction_limit = 2000;

// True when the text or the instruction is beyond its limit: the caller then
// does not ask the engine at all.
bool too_long(const RewriteRequest& request);

// Receives each new piece of the answer, in order.
using RewriteSink = std::function<void(std::string_view)>;

// A rewrite that failed: the message for the user, and what only the log
// and the caller's decision need. An answer the model cut off at its token
// budget is no rewrite of the whole text, however much of it was handed
// out: the caller puts back the text it had.
struct RewriteError : Error {
    RewriteError() = default;
    // Every plain error is a failed rewrite without details, so that the
    // steps below (resolving the model, waiting for the server) return
    // theirs as they are.
    RewriteError(Error error) : Error(std::move(error)) {}

    // What the server said about its failure, for the log.
    std::string detail;
    // The budget (max_tokens) at which the answer was cut off; 0 when it
    // was not.
    std::uint32_t cut_short_at = 0;

    // The message followed by the detail, for the log.
    std::string logged_reason() const;
};
using RewriteStatus = std::expected<void, RewriteError>;

// The message of an answer cut off at its budget.
inline constexpr std::string_view k_rewrite_cut_short =
    "The text model ran out of room before the end of its answer.";
RewriteError rewrite_cut_short(std::uint32_t budget);

class RewriteEngine {
public:
    virtual ~RewriteEngine() = default;

    // Blocks until the answer is complete, `cancel` is set (a success), or it
    // fails. Errors are of the TranscriptionSetup kind (the user changes
    // something under Cleanup) or the Other kind, with a message for the
    // user. Pieces already handed to on_text stay handed out after a failure;
    // one that is cut_short_at its budget tells the caller to drop them.
    virtual RewriteStatus rewrite(const RewriteRequest& request, const std::atomic<bool>& cancel,
                                  const RewriteSink& on_text) = 0;

    // Gets the engine ready for a rewrite soon (a token fetched, a server
    // started). Best effort; returns at once.
    virtual void prepare() = 0;
};

}  // namespace orlato
