#pragma once
// The provider "local": dictation with a speech model that runs on this PC.
// Its row in the recognizer registry (core/stt/recognizers.cpp) hands the
// settings here when `provider` is "local".

#include <memory>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/speech.h"

namespace orlato {

class EngineExchange;

// Builds the local provider from the settings' `model` (never empty here:
// build_provider checks that first) and `graphics_card`. May block while the
// engine starts. Errors of kind TranscriptionSetup name what the user
// has to fix; others are Transcription. Any thread.
Result<std::shared_ptr<SpeechProvider>> build_local_provider(const Settings& settings);

// The provider "local" over an engine exchange; build_local_provider gives it
// the exchange with the engine of the chosen model, tests a stand-in. Each
// start prepares the engine on the thread "orlato-local-load" without waiting
// for it (a failure is only logged), and opens the chunked stream with the
// dictionary hint of the moment.
std::shared_ptr<SpeechProvider> local_provider(std::shared_ptr<EngineExchange> exchange);

}  // namespace orlato
