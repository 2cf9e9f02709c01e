#pragma once
// The words of the user's dictionary that are handed to the local speech
// server as a hint, so that names and rare words come out spelled the user's
// way. The list is process-wide: replaced at start-up and whenever settings
// are applied, read by each local dictation when it starts. Any thread.

#include <span>
#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace orlato {

// The cost budget of the hint: each word costs its length in bytes plus 2
// (for the ", " that joins it), and the first word that does not fit ends the
// list, so the user's order decides which words are sent.
inline constexpr std::size_t k_prompt_word_budget = 400;

// The dictionary words that fit into the budget, in the dictionary's order.
std::vector<std::string> fit_prompt_words(std::span<const DictionaryWord> dictionary);

// Replaces the process-wide list with the words of this dictionary that fit.
void set_prompt_words(std::span<const DictionaryWord> dictionary);

// A copy of the process-wide list.
std::vector<std::string> prompt_words();

// The hint text: the words joined with ", " and followed by "."; empty when
// there are no words.
std::string dictionary_prompt(std::span<const std::string> words);

}  // namespace orlato
