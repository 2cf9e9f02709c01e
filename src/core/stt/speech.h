#pragma once
// The one interface through which a dictation talks to any speech provider:
// a SpeechProvider, built once per settings snapshot and shared, opens one
// RecognitionStream per dictation; the stream takes the audio and hands back
// partial and final TranscriptEvents.
//
// Errors are of two kinds: ErrorKind::Transcription for any failure (network,
// service, time-outs, an engine that stopped) and ErrorKind::TranscriptionSetup
// for something the user fixes under Settings; the message then says where.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/settings/settings.h"

namespace orlato {

// The value of the settings key `provider`. The settings file keeps the same
// enumeration; its words, names and needs are the rows of k_speech_providers,
// and each provider's constructor is its row in the recognizer registry
// (recognizers.h).
using ProviderKind = Provider;

// One result of a provider.
struct TranscriptEvent {
    // UTF-8 text, taken as the provider gave it: no separator is ever added
    // between two finals.
    std::string text;
    // A final carries settled text to be appended in order. A partial (false)
    // is the newest guess at the words after the last final; it replaces the
    // previous partial and is never typed.
    bool is_final = false;

    bool operator==(const TranscriptEvent&) const = default;
};

// Receives the remaining events while a stream finishes. An error it returns
// ends the finishing with that error.
using EventSink = std::function<Status(const TranscriptEvent&)>;

// One dictation's recognition. Used by one thread at a time (the session's);
// destroying it cancels the dictation and releases its connection.
class RecognitionStream {
public:
    virtual ~RecognitionStream() = default;

    // Samples are signed 16-bit mono at 16 kHz, in blocks of any length.
    // Never waits on the network or a model: returns what arrived since the
    // previous call, if anything, or the error that ended the recognition.
    virtual Result<std::optional<TranscriptEvent>> feed(std::span<const std::int16_t> samples) = 0;

    // Marks the end of the audio, then blocks until the provider has given
    // its last result, handing each remaining final to on_event in order.
    virtual Status finish(const EventSink& on_event) = 0;

    // The newest partial text not yet handed out, once; nothing otherwise.
    // Only providers that type while the user speaks answer it.
    virtual std::optional<std::string> take_partial() = 0;
};

// A provider built from one settings snapshot; shared between threads (the
// provider slot, "orlato-connect" and "orlato-recognizer"), so its state is
// immutable or guarded by its own locks.
class SpeechProvider {
public:
    virtual ~SpeechProvider() = default;

    virtual ProviderKind kind() const = 0;

    // Whether the provider's streams hand out partial text while the user
    // speaks (take_partial and partial events). Only then can a dictation
    // type its words live and correct them.
    virtual bool gives_partials() const { return false; }

    // Opens the stream for one dictation. `languages` is the ordered list of
    // the settings key `languages` ("en-US", ...). May block for as long as
    // connecting or loading takes; the recognizer thread calls it so that the
    // session's thread never does.
    virtual Result<std::unique_ptr<RecognitionStream>> start(const std::vector<std::string>& languages) = 0;
};

}  // namespace orlato
