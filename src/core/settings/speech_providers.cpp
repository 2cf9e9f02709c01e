/*
 * Joins the settings words of k_speech_providers into one phrase.
 */
#include "core/settings/speech_providers.h"

namespace orlato {

std::string provider_words_list() {
    std::string words;
    for (std::size_t i = 0; i < k_speech_providers.size(); ++i) {
        // With four rows, index 3 gets the " or ".
        if (i > 0) words += i + 1 == k_speech_providers.size() ? " or " : ", ";
        words += k_speech_providers[i].settings_word;
    }
    return words;
}

}  // namespace orlato
