#pragma once
// The provider "gemini": Google Gemini's live transcription with the user's
// API key. This build checks the key and carries no recognizer yet.

#include <memory>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/recognizers.h"
#include "core/stt/speech.h"

namespace orlato {

// TranscriptionSetup when no key is found, naming where to set it;
// otherwise Transcription k_not_in_this_build. Any thread.
Result<std::shared_ptr<SpeechProvider>> build_gemini_provider(const Settings& settings,
                                                              const RecognizerServices& services);

}  // namespace orlato
