#include "core/stt/recognizers.h"

#include <array>
#include <cstddef>

#include "core/settings/speech_providers.h"
#include "core/stt/gemini/gemini_provider.h"
#include "core/stt/google/google_cloud_provider.h"
#include "core/stt/local/local_provider.h"
#include "core/stt/pro/pro_provider.h"

namespace orlato {
namespace {

// In the order of k_speech_providers; the checks below stop the build when a
// provider has no row or a row sits at another provider's place. (Whether a
// row's function is set is left to the tests: with -fsanitize=undefined GCC
// does not take a function's address as a constant to compare.)
constexpr std::array<RecognizerRow, 4> k_recognizers = {{
    {Provider::GoogleCloud, build_google_cloud_provider},
    {Provider::Gemini, build_gemini_provider},
    {Provider::Local,
     [](const Settings& settings, const RecognizerServices&) { return build_local_provider(settings); }},
    {Provider::OrlatoPro, build_pro_provider},
}};

static_assert(k_recognizers.size() == k_speech_providers.size(),
              "every speech provider needs a recognizer row");

constexpr bool rows_follow_the_providers() {
    for (std::size_t i = 0; i < k_recognizers.size(); ++i)
        if (k_recognizers[i].provider != k_speech_providers[i].provider) return false;
    return true;
}
static_assert(rows_follow_the_providers(),
              "k_recognizers lists the providers in the order of k_speech_providers");

}  // namespace

RecognizerConstructor recognizer_constructor(Provider provider) {
    const auto index = static_cast<std::size_t>(provider);
    return index < k_recognizers.size() ? k_recognizers[index].construct : nullptr;
}

}  // namespace orlato
