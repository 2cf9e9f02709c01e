/*
 * Checks how settings become the phrase tables that spoken words are matched against. A phrase is
 * a list of lower-case tokens with the text or case style it stands for; snippets, built-in
 * commands and dictionary words each add theirs. build_phrase_tables joins them in that order into
 * a full table, one without snippets and one with snippets alone, and leaves a table out when it
 * would be empty. The tests compare whole tables, so the order of phrases matters as much as their
 * content.
 */
#include "core/words/phrase_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orlato {

// Stands outside the unnamed namespace below because GoogleTest finds it by argument-dependent
// lookup, which searches the namespace of Phrase and would not look into an unnamed one inside it.
void PrintTo(const Phrase& phrase, std::ostream* os) {
    *os << "{kind " << static_cast<int>(phrase.kind) << ", tokens [";
    for (std::size_t i = 0; i < phrase.tokens.size(); ++i) *os << (i ? " " : "") << phrase.tokens[i];
    *os << "], text \"" << phrase.text << "\", case " << static_cast<int>(phrase.case_style) << "}";
}

namespace {

// Snake is the style expected on phrases that have nothing to do with case, here as well as in
// snippets and line breaks.
Phrase word(std::vector<std::string> tokens, std::string text) {
    return Phrase{std::move(tokens), PhraseKind::Word, std::move(text), CaseStyle::Snake};
}

Phrase snippet(std::vector<std::string> tokens, std::string text) {
    return Phrase{std::move(tokens), PhraseKind::Snippet, std::move(text), CaseStyle::Snake};
}

PhraseTable commands() { return PhraseTable(built_in_commands().begin(), built_in_commands().end()); }

// Appends the parts in the order given, so an expected table shows the required order at a glance.
PhraseTable concat(std::initializer_list<PhraseTable> parts) {
    PhraseTable out;
    for (const PhraseTable& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(BuiltInCommands, AreTheSpokenCommandsInTableOrder) {
    // Apart from "new paragraph", each command is listed both as two tokens and as one joined
    // token, since a transcript may spell it either way. Breaks carry their text and leave the
    // style alone; case commands have empty text and carry the style.
    const PhraseTable expected = {
        {{"new", "line"}, PhraseKind::Break, "\n", CaseStyle::Snake},
        {{"newline"}, PhraseKind::Break, "\n", CaseStyle::Snake},
        {{"new", "paragraph"}, PhraseKind::Break, "\n\n", CaseStyle::Snake},
        {{"snake", "case"}, PhraseKind::Case, "", CaseStyle::Snake},
        {{"snakecase"}, PhraseKind::Case, "", CaseStyle::Snake},
        {{"camel", "case"}, PhraseKind::Case, "", CaseStyle::Camel},
        {{"camelcase"}, PhraseKind::Case, "", CaseStyle::Camel},
        {{"kebab", "case"}, PhraseKind::Case, "", CaseStyle::Kebab},
        {{"kebabcase"}, PhraseKind::Case, "", CaseStyle::Kebab},
        {{"all", "caps"}, PhraseKind::Case, "", CaseStyle::Caps},
        {{"allcaps"}, PhraseKind::Case, "", CaseStyle::Caps},
    };
    EXPECT_EQ(commands(), expected);
}

TEST(BuildPhraseTables, OrdersSnippetsThenCommandsThenDictionary) {
    // Spoken formatting is not set here, yet the commands are expected below: it is on by default.
    Settings settings;
    settings.snippets = {{"My e-mail", "me@example.com"}, {"Sign off!", "Regards,\nAnn"}};
    settings.words = {{"iPhone", "eye phone, I phone"}, {"C++", "see plus plus"}};

    const PhraseTable snippets = {snippet({"my", "e", "mail"}, "me@example.com"),
                                  snippet({"sign", "off"}, "Regards,\nAnn")};
    // "C++" is not entered as itself: a provider never spells it that way.
    const PhraseTable dictionary = {word({"iphone"}, "iPhone"), word({"eye", "phone"}, "iPhone"),
                                    word({"i", "phone"}, "iPhone"), word({"see", "plus", "plus"}, "C++")};

    const PhraseTables tables = build_phrase_tables(settings);
    // Stops the test before the optionals are dereferenced below.
    ASSERT_TRUE(tables.full && tables.without_snippets && tables.snippets_only);
    EXPECT_EQ(*tables.full, concat({snippets, commands(), dictionary}));
    EXPECT_EQ(*tables.without_snippets, concat({commands(), dictionary}));
    EXPECT_EQ(*tables.snippets_only, snippets);
}

TEST(BuildPhraseTables, LeavesOutTablesThatWouldBeEmpty) {
    struct Case {
        const char* name;
        bool spoken_formatting;
        bool with_snippet;
        bool with_word;
        bool full;
        bool without_snippets;
        bool snippets_only;
    };
    // With formatting off, a lone snippet leaves nothing for the table without snippets, and a
    // lone word leaves nothing for the one with snippets alone. The full table is missing only
    // when all three sources are empty.
    const Case cases[] = {
        {"nothing at all", false, false, false, false, false, false},
        {"commands only", true, false, false, true, true, false},
        {"one snippet", false, true, false, true, false, true},
        {"one word", false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.spoken_formatting = c.spoken_formatting;
        if (c.with_snippet) settings.snippets = {{"my email", "me@example.com"}};
        // No sounds-like text is given, yet the word still makes a table, because it is entered as
        // itself.
        if (c.with_word) settings.words = {{"Orlato", ""}};
        const PhraseTables tables = build_phrase_tables(settings);
        EXPECT_EQ(tables.full.has_value(), c.full);
        EXPECT_EQ(tables.without_snippets.has_value(), c.without_snippets);
        EXPECT_EQ(tables.snippets_only.has_value(), c.snippets_only);
    }
}

TEST(BuildPhraseTables, SpokenFormattingOffLeavesOutTheCommands) {
    Settings settings;
    settings.spoken_formatting = false;
    settings.words = {{"Orlato", "or lotto"}};
    const PhraseTables tables = build_phrase_tables(settings);
    ASSERT_TRUE(tables.full);
    EXPECT_EQ(*tables.full, (PhraseTable{word({"orlato"}, "Orlato"), word({"or", "lotto"}, "Orlato")}));
}

TEST(DictionaryPhrases, EnterTheWordItselfOnlyWhenSpelledWithWordCharacters) {
    struct Case {
        const char* word;
        std::vector<std::string> tokens;  // empty: the word is not entered as itself
    };
    const Case cases[] = {
        {"iPhone", {"iphone"}},
        {"rock'n'roll", {"rock", "n", "roll"}},
        {"O\u2019Neil", {"o", "neil"}},
        {"e-mail", {"e", "mail"}},
        {"snake_case", {"snake", "case"}},
        {"Jean\u00A0Luc Picard", {"jean", "luc", "picard"}},
        {"\u00C9cole 42", {"\u00E9cole", "42"}},
        {"C++", {}},
        {"3.5", {}},
        {"AT&T", {}},
        {"name@host", {}},
        {"'-_", {}},  // word characters only, yet no word: nothing to match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        PhraseTable table;
        // The empty sounds-like text adds no phrases, so what is in the table comes from the word
        // alone.
        add_dictionary_word(table, DictionaryWord{c.word, ""});
        if (c.tokens.empty()) {
            EXPECT_TRUE(table.empty());
        } else {
            EXPECT_EQ(table, (PhraseTable{word(c.tokens, c.word)}));
        }
    }
}

TEST(DictionaryPhrases, EachSoundsLikePieceIsOnePhraseAndEmptyPiecesAreSkipped) {
    PhraseTable table;
    // The commas make four pieces. The blank one and "!!" contain no tokens and add nothing, which
    // leaves "jif" and "gif file" after the word's own phrase.
    add_dictionary_word(table, DictionaryWord{"GIF", "jif, , gif file,!!"});
    EXPECT_EQ(table, (PhraseTable{word({"gif"}, "GIF"), word({"jif"}, "GIF"), word({"gif", "file"}, "GIF")}));
}

TEST(AddPhrase, SplitsLowerCasedAtEveryNonAlphanumeric) {
    PhraseTable table;
    // The ellipsis and the doubled spaces separate tokens without producing empty ones, and "42nd"
    // stays whole because digits and letters do not split from each other.
    add_phrase(table, "  \u00DCBER-Caf\u00C9  42nd\u2026", PhraseKind::Snippet, "x");
    // Nothing but separators gives no tokens, and such a phrase is not added at all.
    add_phrase(table, " -- ", PhraseKind::Snippet, "never entered");
    EXPECT_EQ(table, (PhraseTable{snippet({"\u00FCber", "caf\u00E9", "42nd"}, "x")}));
}

}  // namespace
}  // namespace orlato
