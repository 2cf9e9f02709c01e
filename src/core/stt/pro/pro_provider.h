#pragma once
// The provider "orlato-pro": the maker's own service, with the user's
// account. This build carries no recognizer for it yet.

#include <memory>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/recognizers.h"
#include "core/stt/speech.h"

namespace orlato {

// Transcription k_not_in_this_build. Whether this PC is signed in is known
// only to the account session, which the recognizer brings along with it.
Result<std::shared_ptr<SpeechProvider>> build_pro_provider(const Settings& settings,
                                                           const RecognizerServices& services);

}  // namespace orlato
