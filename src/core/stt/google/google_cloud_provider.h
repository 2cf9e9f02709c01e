#pragma once
// The provider "google-cloud": Google Cloud Speech, streaming, with the
// user's own project. This build checks the project and carries no
// recognizer yet.

#include <memory>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/recognizers.h"
#include "core/stt/speech.h"

namespace orlato {

// TranscriptionSetup when `project_id` is absent or blank, naming where to
// set it; otherwise Transcription k_not_in_this_build. Any thread.
Result<std::shared_ptr<SpeechProvider>> build_google_cloud_provider(const Settings& settings,
                                                                    const RecognizerServices& services);

}  // namespace orlato
