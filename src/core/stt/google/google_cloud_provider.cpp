/*
 * Refuses every request for a Google Cloud recognizer: a project id that is absent or only white
 * space gives a setup error, and with any other id the answer is the not-in-this-build error.
 */
#include "core/stt/google/google_cloud_provider.h"

#include <string>

#include "base/unicode.h"

namespace orlato {
namespace {

constexpr std::string_view k_no_project =
    "no Google Cloud project is set; set Google Cloud Speech up under Settings, Models";

}  // namespace

Result<std::shared_ptr<SpeechProvider>> build_google_cloud_provider(const Settings& settings,
                                                                    const RecognizerServices&) {
    if (!settings.project_id || trim_unicode(*settings.project_id).empty())
        return fail(std::string(k_no_project), ErrorKind::TranscriptionSetup);
    return fail(std::string(k_not_in_this_build), ErrorKind::Transcription);
}

}  // namespace orlato
