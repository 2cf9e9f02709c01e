#include "core/stt/gemini/gemini_provider.h"

#include <string>

#include "base/unicode.h"
#include "core/settings/speech_providers.h"

namespace orlato {
namespace {

constexpr std::string_view k_no_key =
    "no Gemini API key is stored; set Google Gemini up under Settings, Models";

// Whether the provider will find a key. The provider reads the stored key
// ("gemini-api-key") first and the environment variable only when none is
// stored; this build has no credential store yet, so only the variable (when
// not blank) can supply the key. The store's look-up belongs in front of it.
bool has_key(const Environment& environment) {
    const auto value = environment.get(speech_provider(Provider::Gemini).key_variable);
    return value && !trim_unicode(*value).empty();
}

}  // namespace

Result<std::shared_ptr<SpeechProvider>> build_gemini_provider(const Settings&,
                                                              const RecognizerServices& services) {
    if (!has_key(services.environment)) return fail(std::string(k_no_key), ErrorKind::TranscriptionSetup);
    return fail(std::string(k_not_in_this_build), ErrorKind::Transcription);
}

}  // namespace orlato
