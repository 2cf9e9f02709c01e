#pragma once
// The phrase tables that word shaping matches against: the user's snippets,
// the built-in spoken commands and the dictionary, each entry reduced to the
// lower-cased words it is spoken as. Tables are rebuilt from a settings
// snapshot whenever the settings change and are never changed afterwards, so
// any thread may read them. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings.h"

namespace orlato {

// The numbers are part of how the kinds are referred to elsewhere.
enum class PhraseKind : std::uint8_t { Word = 0, Snippet = 1, Break = 2, Case = 3 };

// How a Case command rewrites the words that follow it.
enum class CaseStyle : std::uint8_t { Snake = 0, Camel = 1, Kebab = 2, Caps = 3 };

struct Phrase {
    // The spoken words, each lower-cased and made only of letters and digits.
    std::vector<std::string> tokens;
    PhraseKind kind = PhraseKind::Word;
    // What is typed for a Word (the dictionary spelling), a Snippet (its text)
    // or a Break (one or two line feeds). Empty for a Case command.
    std::string text;
    // The style of a Case command; unused by the other kinds.
    CaseStyle case_style = CaseStyle::Snake;

    bool operator==(const Phrase&) const = default;
};

// An ordered list: when two phrases match the same stretch of text, the
// earlier one wins.
using PhraseTable = std::vector<Phrase>;

// The three tables the dictation paths use. A table that would hold nothing is
// not built, and the path that would use it shapes nothing.
struct PhraseTables {
    // Snippets, then the spoken commands (with spoken formatting on), then the dictionary.
    std::optional<PhraseTable> full;
    // The spoken commands (with spoken formatting on), then the dictionary.
    std::optional<PhraseTable> without_snippets;
    // The snippets alone, for the output of a text rewrite.
    std::optional<PhraseTable> snippets_only;
};

PhraseTables build_phrase_tables(const Settings& settings);

// The spoken commands in table order: "new line", "newline", "new paragraph",
// then the two spellings of each case style.
std::span<const Phrase> built_in_commands();

// Appends one phrase spoken as `spoken` (split into words as described at
// split_words). Nothing is added when the spoken text has no word.
void add_phrase(PhraseTable& table, std::string_view spoken, PhraseKind kind, std::string text,
                CaseStyle case_style = CaseStyle::Snake);

// The dictionary's phrases for one entry, appended in order: the word itself
// when it is spelled only with letters, digits and word joiners, then each
// comma-separated piece of what it sounds like.
void add_dictionary_word(PhraseTable& table, const DictionaryWord& entry);

}  // namespace orlato
