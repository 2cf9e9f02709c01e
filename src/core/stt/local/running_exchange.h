#pragma once
// The exchange with an engine server that this program runs, and what it does
// when the server stops answering.
//
// Every request for a piece of speech has a time limit, answer_limit, that
// grows with the audio's length. When the limit passes, the server is taken
// to hang (stopped from outside, stuck in its work, or starved): it is ended
// and started afresh, and the same audio is sent to the new server once. Each
// step goes to the log. Only when the new server fails too does the request
// fail, and with it the dictation, with the local engine's error, so that a
// hung server never swallows what was said without a word.
//
// Threads: the exchange is shared by the provider, the preparing thread and
// the recognition threads; each call runs on its caller's thread. A restart
// holds the engine's lock while the new server loads, so two threads that
// find the same server hung start only one new one.

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/error.h"
#include "core/engine/engine_call.h"
#include "core/engine/engine_request.h"
#include "core/engine/idle_policy.h"
#include "core/engine/local_engine.h"
#include "core/stt/local/engine_exchange.h"

namespace orlato {

// The time an answer to this WAV may take: timings.answer_base plus
// timings.answer_per_audio times the audio's duration in whole seconds,
// rounded up. The product's values give 20 s + 2 x the duration: the
// servers run faster than real time on a processor (orlato-sphinx and
// whisper's small models by far), but whisper's encoder works on a whole
// 30-second window for any chunk, which costs a fixed few seconds per request
// on a slow processor with the larger models, hence the base. Loading the
// model is not part of it: a start has its own limit (EngineTimings::
// ready_limit), so a cold start never counts against an answer.
std::chrono::milliseconds answer_limit(std::size_t wav_bytes, const EngineTimings& timings);

// The audio's duration as messages give it ("3.2 seconds").
std::chrono::milliseconds wav_duration(std::size_t wav_bytes);

// What the exchange needs of a running engine: the program wires a
// LocalEngine and loopback HTTP; unit tests script it.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    virtual bool is_llama() const = 0;
    virtual const EngineTimings& timings() const = 0;
    // Starts or resumes the engine without a request following.
    virtual Status prepare() = 0;
    // Makes sure the engine runs, for a request.
    virtual Result<EngineConnection> connect() = 0;
    virtual std::expected<HttpReply, EngineRequestError> send(const EngineConnection& connection,
                                                              const EngineCall& call,
                                                              std::chrono::milliseconds limit) = 0;
    // Ends the server of `hung` and starts a new one.
    virtual Result<EngineConnection> restart(const EngineConnection& hung) = 0;
    virtual void mark_used() = 0;
};

// The exchange over a link. A transcription connects, sends one request
// within answer_limit and reads the answer of the engine's kind; a request
// without an answer in time restarts the engine and is sent again once.
// Errors: the engine's start error, or Transcription "the local engine
// failed: " + the server's reason, or, when neither server answered in time,
// "the local engine failed: it did not answer within N seconds, not even
// after a restart".
std::shared_ptr<EngineExchange> exchange_over(std::shared_ptr<EngineLink> link);

// The link of a LocalEngine: ensure_running, send_engine_request and
// restart_hung.
std::shared_ptr<EngineLink> link_to(std::shared_ptr<LocalEngine> engine);

}  // namespace orlato
