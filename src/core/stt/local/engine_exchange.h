#pragma once
// The speech exchange with an engine server: what the fields of one request
// hold, the WAV file of a chunk, the request of each kind of server (see
// core/engine/engine_call.h for their shapes), the reading of both kinds of
// answer into one JSON reply with "text" and, where known, "language", and
// EngineExchange, the interface through which the recognizer sends a chunk.
// The free functions are pure and may be called from any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/engine/engine_call.h"

namespace orlato {

class LocalEngine;

// The two exchanges an engine server speaks. Our own sphinx server speaks the
// whisper one.
enum class ExchangeKind { Whisper, Llama };

// What the answer is to hold: 0 the text only, 1 the text with the detected
// language, 2 besides that the probability of every language.
enum class ReplyMode { Text = 0, Detect = 1, Probabilities = 2 };

// What the fields of a request depend on besides the language and the mode.
struct FieldContext {
    ExchangeKind exchange = ExchangeKind::Whisper;
    std::string_view prompt;      // the dictionary hint, possibly empty
    std::string_view transcript;  // all text of this dictation so far
    bool weak = false;            // the chunk in hand is suspect: no hint at all
};

// The end of the transcript that a whisper server gets as context: its last
// 200 bytes, moved forward to a character boundary; when the transcript is
// longer than that, from after the first white space of that tail, further
// white space removed (a tail without white space is used whole).
std::string transcript_context(std::string_view transcript);

// The fields of one request, in order: response_format, temperature,
// language (a code or "auto"), no_language_probabilities for mode 1, and the
// hint ("prompt" for whisper, "context" for llama) when it is not empty.
FormFields request_fields(const FieldContext& context, std::string_view language, ReplyMode mode);

// A WAV file of 16 kHz mono 16-bit samples; the lengths in the header
// saturate at the largest 32-bit value instead of wrapping.
std::string chunk_wav(std::span<const std::int16_t> samples);

// llama_call for a speech request: for a Qwen3 language an assistant message
// that names the language begins the answer.
EngineCall llama_transcription_call(const FormFields& fields, std::string_view wav, std::string_view key);

// Reads an answer. Success is the reply object (a whisper server's own JSON;
// for llama {"text", "language"}). Failure: Transcription
// "the local engine failed: " + the server's reason, or
// "unexpected answer (HTTP " + status + ")".
Result<nlohmann::json> read_whisper_answer(int status, std::string_view body);
Result<nlohmann::json> read_llama_answer(int status, std::string_view body);

// The failure of any request: Transcription "the local engine failed: " + reason.
Error engine_failure(std::string_view reason);

// What the recognizer needs of an engine: the kind of exchange it speaks, a
// way to get it ready ahead of the audio, and one transcription. Shared
// between the provider, the preparing thread and the recognition threads;
// any thread.
class EngineExchange {
public:
    virtual ~EngineExchange() = default;
    virtual ExchangeKind kind() const = 0;
    // Starts or resumes the engine without a request following at once.
    virtual Status prepare() = 0;
    // Sends one chunk with these fields and reads the answer into a reply
    // (see read_whisper_answer and read_llama_answer). Errors are
    // Transcription "the local engine failed: " + reason, or the engine's
    // start error.
    virtual Result<nlohmann::json> transcribe(const FormFields& fields, std::string_view wav) = 0;
    // How often a hung engine was restarted so far. An answer that needed a
    // restart took the time limit besides the work, so it says nothing of
    // the engine's speed.
    virtual std::uint64_t restarts() const { return 0; }
};

// The exchange with a LocalEngine that this program runs: see
// core/stt/local/running_exchange.h.
std::shared_ptr<EngineExchange> exchange_with(std::shared_ptr<LocalEngine> engine);

}  // namespace orlato
