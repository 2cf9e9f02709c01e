#include "core/stt/pro/pro_provider.h"

#include <string>

namespace orlato {

Result<std::shared_ptr<SpeechProvider>> build_pro_provider(const Settings&, const RecognizerServices&) {
    return fail(std::string(k_not_in_this_build), ErrorKind::Transcription);
}

}  // namespace orlato
