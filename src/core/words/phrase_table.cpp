#include "core/words/phrase_table.h"

#include <utility>

#include "base/text.h"
#include "base/unicode.h"

namespace orlato {
namespace {

// Characters a dictionary word may contain to be matched as itself: letters,
// digits and the characters that join the words of one name. A word with
// anything else ("C++", "3.5") is matched only through what it sounds like,
// because its own spelling would never come back from a speech provider.
bool is_plain_word_character(char32_t c) {
    return is_alphanumeric(c) || c == U' ' || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'_' ||
           c == U'\u00A0';
}

bool is_plain_word(std::string_view word) {
    for (char32_t c : utf8_to_utf32(word)) {
        if (!is_plain_word_character(c)) return false;
    }
    return true;
}

PhraseTable make_built_in_commands() {
    struct Command {
        std::string_view spoken;
        PhraseKind kind;
        std::string_view text;
        CaseStyle style;
    };
    static constexpr Command k_commands[] = {
        {"new line", PhraseKind::Break, "\n", CaseStyle::Snake},
        {"newline", PhraseKind::Break, "\n", CaseStyle::Snake},
        {"new paragraph", PhraseKind::Break, "\n\n", CaseStyle::Snake},
        {"snake case", PhraseKind::Case, "", CaseStyle::Snake},
        {"snakecase", PhraseKind::Case, "", CaseStyle::Snake},
        {"camel case", PhraseKind::Case, "", CaseStyle::Camel},
        {"camelcase", PhraseKind::Case, "", CaseStyle::Camel},
        {"kebab case", PhraseKind::Case, "", CaseStyle::Kebab},
        {"kebabcase", PhraseKind::Case, "", CaseStyle::Kebab},
        {"all caps", PhraseKind::Case, "", CaseStyle::Caps},
        {"allcaps", PhraseKind::Case, "", CaseStyle::Caps},
    };
    PhraseTable table;
    for (const Command& command : k_commands) {
        add_phrase(table, command.spoken, command.kind, std::string(command.text), command.style);
    }
    return table;
}

void add_snippets(PhraseTable& table, const std::vector<Snippet>& snippets) {
    for (const Snippet& snippet : snippets) add_phrase(table, snippet.trigger, PhraseKind::Snippet, snippet.text);
}

void add_commands(PhraseTable& table, const Settings& settings) {
    if (!settings.spoken_formatting) return;
    const std::span<const Phrase> commands = built_in_commands();
    table.insert(table.end(), commands.begin(), commands.end());
}

void add_dictionary(PhraseTable& table, const std::vector<DictionaryWord>& words) {
    for (const DictionaryWord& entry : words) add_dictionary_word(table, entry);
}

std::optional<PhraseTable> unless_empty(PhraseTable table) {
    if (table.empty()) return std::nullopt;
    return table;
}

}  // namespace

std::span<const Phrase> built_in_commands() {
    static const PhraseTable k_table = make_built_in_commands();
    return k_table;
}

void add_phrase(PhraseTable& table, std::string_view spoken, PhraseKind kind, std::string text,
                CaseStyle case_style) {
    std::vector<std::string> tokens = split_words(spoken);
    if (tokens.empty()) return;
    table.push_back(Phrase{std::move(tokens), kind, std::move(text), case_style});
}

void add_dictionary_word(PhraseTable& table, const DictionaryWord& entry) {
    if (is_plain_word(entry.word)) add_phrase(table, entry.word, PhraseKind::Word, entry.word);
    if (entry.sounds_like.empty()) return;
    for (std::string_view piece : split(entry.sounds_like, ',')) {
        add_phrase(table, piece, PhraseKind::Word, entry.word);
    }
}

PhraseTables build_phrase_tables(const Settings& settings) {
    PhraseTable full;
    add_snippets(full, settings.snippets);
    add_commands(full, settings);
    add_dictionary(full, settings.words);

    PhraseTable without_snippets;
    add_commands(without_snippets, settings);
    add_dictionary(without_snippets, settings.words);

    PhraseTable snippets_only;
    add_snippets(snippets_only, settings.snippets);

    return PhraseTables{unless_empty(std::move(full)), unless_empty(std::move(without_snippets)),
                        unless_empty(std::move(snippets_only))};
}

}  // namespace orlato
