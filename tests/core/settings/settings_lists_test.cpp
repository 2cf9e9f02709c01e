/*
 * Checks the rules for the three lists in the settings: dictionary words, snippets and actions.
 * Words and snippets are tested through add_word and add_snippet, which clean the input, refuse
 * what is empty or too long, replace an entry that counts as the same, and only then refuse when
 * the list is full. Further tests feed lines to parse_settings to show that the file obeys the
 * same rules. Actions are tested through the file alone, where a bad field falls back to a default
 * and a missing program drops the line.
 */
#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "settings_test_support.h"

namespace orlato {
namespace {

// Built by appending: g++ 12 warns wrongly (-Wrestrict) about "literal" + std::string.
std::string numbered(std::string_view prefix, int number, std::string_view suffix = "") {
    std::string out(prefix);
    out += std::to_string(number);
    out += suffix;
    return out;
}

// The count is in pieces, not bytes: 60 times "ü" is 120 bytes but 60 characters.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// "ü" is two bytes and one character: the limits count characters.
const std::string k_u_umlaut = "\xC3\xBC";

TEST(DictionaryList, CleansAndChecksEachEntry) {
    struct Case {
        std::string word;
        std::string sounds_like;
        ListOutcome outcome;
        DictionaryWord stored;  // when added
    };
    // Bars and control characters turn into spaces, then runs of spaces shrink to one and the ends
    // are trimmed, so "\r\n" leaves a single space. The bar has to go because it separates the
    // fields in the file. Lengths are tested on both sides of each limit: 60 characters for the
    // word and 120 for how it sounds.
    const Case cases[] = {
        {"  Orlato  ", " or lotto ", ListOutcome::Added, {"Orlato", "or lotto"}},
        {"a|b", "c | d", ListOutcome::Added, {"a b", "c d"}},
        {"tab\there\r\nnow", "x\x7Fy", ListOutcome::Added, {"tab here now", "x y"}},
        {"c1\xC2\x85" "control", "", ListOutcome::Added, {"c1 control", ""}},  // U+0085 is a C1 control
        {"no\xC2\xA0" "break   space", "", ListOutcome::Added, {"no break space", ""}},
        {repeat(k_u_umlaut, 60), repeat(k_u_umlaut, 120), ListOutcome::Added,
         {repeat(k_u_umlaut, 60), repeat(k_u_umlaut, 120)}},
        {"", "x", ListOutcome::RefusedEmptyOrTooLong, {}},
        {" | \t ", "", ListOutcome::RefusedEmptyOrTooLong, {}},
        {repeat(k_u_umlaut, 61), "", ListOutcome::RefusedEmptyOrTooLong, {}},
        {"w", repeat(k_u_umlaut, 121), ListOutcome::RefusedEmptyOrTooLong, {}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case keeps an earlier entry from turning Added into Replaced.
        std::vector<DictionaryWord> list;
        EXPECT_EQ(add_word(list, c.word, c.sounds_like), c.outcome) << c.word;
        if (c.outcome == ListOutcome::Added)
            EXPECT_EQ(list, std::vector<DictionaryWord>{c.stored}) << c.word;
        else
            EXPECT_TRUE(list.empty()) << c.word;
    }
}

// Letter case is ignored outside ASCII too. The entry keeps its position but takes over the new
// spelling and the new sound.
TEST(DictionaryList, SameWordInAnyLetterCaseIsReplacedInPlace) {
    std::vector<DictionaryWord> list;
    EXPECT_EQ(add_word(list, "\xC3\x9C" "ber", "uber"), ListOutcome::Added);  // "Über"
    EXPECT_EQ(add_word(list, "second", ""), ListOutcome::Added);
    EXPECT_EQ(add_word(list, "\xC3\xBC" "BER", "ueber"), ListOutcome::Replaced);  // "üBER"
    EXPECT_EQ(list, (std::vector<DictionaryWord>{{"\xC3\xBC" "BER", "ueber"}, {"second", ""}}));
}

TEST(DictionaryList, HoldsTwoHundredWordsAndStillReplacesWhenFull) {
    std::vector<DictionaryWord> list;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(add_word(list, numbered("word", i), ""), ListOutcome::Added);
    EXPECT_EQ(add_word(list, "one more", ""), ListOutcome::RefusedFull);
    // The search for an equal word has to come before the check for a full list, or an existing
    // entry could no longer be changed once 200 are stored.
    EXPECT_EQ(add_word(list, "WORD7", "seven"), ListOutcome::Replaced);
    EXPECT_EQ(list.size(), 200u);
    EXPECT_EQ(list[7], (DictionaryWord{"WORD7", "seven"}));
}

TEST(DictionaryList, FileLinesUseTheSameRules) {
    // The second line replaces the first and clears its sound, and the line without a word is
    // refused. That leaves two entries, so 198 of the numbered words fit, w0 to w197.
    std::string text = "word = Orlato | or lotto\nword = ORLATO\nword = plain\nword = | only sound\n";
    for (int i = 0; i < 200; ++i) text += numbered("word = w", i, "\n");
    Settings s = parse_settings(text);
    ASSERT_EQ(s.words.size(), 200u);
    EXPECT_EQ(s.words[0], (DictionaryWord{"ORLATO", ""}));
    EXPECT_EQ(s.words[1], (DictionaryWord{"plain", ""}));
    EXPECT_EQ(s.words.back(), (DictionaryWord{"w197", ""}));  // the 201st distinct word was dropped
}

TEST(SnippetList, CleansAndChecksEachSnippet) {
    struct Case {
        std::string trigger;
        std::string text;
        ListOutcome outcome;
        Snippet stored;  // when added
    };
    // The trigger is cleaned like a dictionary word, but the text follows other rules because its
    // line breaks matter. "\r\n" becomes "\n", and other control characters, tabs and a lone "\r"
    // included, vanish without leaving a space: "a\tb" gives "ab". Trimming comes after that, so
    // the spaces next to \x01 and \x02 go too. The text may have 1000 characters.
    const Case cases[] = {
        {" my  address ", "\r\n Main Street 1\r\nBerlin \r\n", ListOutcome::Added, {"my address", "Main Street 1\nBerlin"}},
        {"sig|nature", "a\tb\x01" "c\x7F" "d\xC2\x80" "e", ListOutcome::Added, {"sig nature", "abcde"}},
        {"lone", "one\rtwo", ListOutcome::Added, {"lone", "onetwo"}},
        {"edge", "\x01 text \x02", ListOutcome::Added, {"edge", "text"}},
        {"lines", "a\n\n\nb", ListOutcome::Added, {"lines", "a\n\n\nb"}},
        {repeat(k_u_umlaut, 60), repeat(k_u_umlaut, 1000), ListOutcome::Added,
         {repeat(k_u_umlaut, 60), repeat(k_u_umlaut, 1000)}},
        {"", "text", ListOutcome::RefusedEmptyOrTooLong, {}},
        {"trigger", " \r\n\t ", ListOutcome::RefusedEmptyOrTooLong, {}},
        {"?!", "text", ListOutcome::RefusedEmptyOrTooLong, {}},  // no word in the trigger
        {repeat(k_u_umlaut, 61), "text", ListOutcome::RefusedEmptyOrTooLong, {}},
        {"t", repeat(k_u_umlaut, 1001), ListOutcome::RefusedEmptyOrTooLong, {}},
    };
    for (const auto& c : cases) {
        std::vector<Snippet> list;
        EXPECT_EQ(add_snippet(list, c.trigger, c.text), c.outcome) << c.trigger;
        if (c.outcome == ListOutcome::Added)
            EXPECT_EQ(list, std::vector<Snippet>{c.stored}) << c.trigger;
        else
            EXPECT_TRUE(list.empty()) << c.trigger;
    }
}

// Triggers are compared by their words, without regard to letter case or punctuation. The
// comparison covers whole words, so "my addresses" is a separate snippet.
TEST(SnippetList, TriggerWithTheSameWordsReplacesInPlace) {
    std::vector<Snippet> list;
    EXPECT_EQ(add_snippet(list, "My address", "old"), ListOutcome::Added);
    EXPECT_EQ(add_snippet(list, "other", "x"), ListOutcome::Added);
    EXPECT_EQ(add_snippet(list, "my, ADDRESS!", "new"), ListOutcome::Replaced);
    EXPECT_EQ(add_snippet(list, "my addresses", "more"), ListOutcome::Added);
    EXPECT_EQ(list, (std::vector<Snippet>{{"my, ADDRESS!", "new"}, {"other", "x"}, {"my addresses", "more"}}));
}

TEST(SnippetList, HoldsOneHundredSnippetsAndStillReplacesWhenFull) {
    std::vector<Snippet> list;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(add_snippet(list, numbered("s", i), "t"), ListOutcome::Added);
    EXPECT_EQ(add_snippet(list, "one more", "t"), ListOutcome::RefusedFull);
    // As with words, replacing must still work at the limit, here 100.
    EXPECT_EQ(add_snippet(list, "S5", "new"), ListOutcome::Replaced);
    EXPECT_EQ(list.size(), 100u);
    EXPECT_EQ(list[5], (Snippet{"S5", "new"}));
}

TEST(SnippetList, FileLineWithoutBarIsSkipped) {
    // The first bar ends the trigger and later ones belong to the text. The third line has a bar
    // but an empty trigger, so it is refused as well.
    Settings s = parse_settings("snippet = no bar here\nsnippet = a | b | c\nsnippet = | no trigger\n");
    EXPECT_EQ(s.snippets, (std::vector<Snippet>{{"a", "b | c"}}));
}

TEST(ActionList, FileLinesAreReadFieldByField) {
    struct Case {
        const char* value;
        std::optional<Action> stored;
    };
    // An unreadable field does not cost the user the whole action. An unknown hotkey is left
    // unset, and an unknown word in the third or fourth field gives Nothing or Plain; "Copy" fails
    // because letter case counts there. In the fifth field 0, 60 and 300 are kept, while 45, -5
    // and an empty field become 30. An empty name is filled from the program. Bars after the
    // program stay in the arguments.
    const Case cases[] = {
        {"Notes | Ctrl+N | type | email | 60 | notes.exe | -a | -b",
         Action{"Notes", Hotkey{78, true}, ActionThen::Type, Cleanup::Email, 60, "notes.exe", "-a | -b"}},
        {" | | | | | prog.exe", Action{"prog.exe", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 30, "prog.exe", ""}},
        {"n | Hyper+F1 | Copy | bogus | 0 | p", Action{"n", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 0, "p", ""}},
        {"n | | copy | prompt | 45 | p | x", Action{"n", std::nullopt, ActionThen::Copy, Cleanup::Prompt, 30, "p", "x"}},
        {"n | | | | 300 | p", Action{"n", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 300, "p", ""}},
        {"n | | | | -5 | p", Action{"n", std::nullopt, ActionThen::Nothing, Cleanup::Plain, 30, "p", ""}},
        {"no program | F5 | type | plain | 10 |  | args", std::nullopt},
        {"just a name", std::nullopt},
    };
    for (const auto& c : cases) {
        Settings s = parse_settings(std::string("action = ") + c.value);
        if (c.stored) {
            EXPECT_EQ(s.actions, std::vector<Action>{*c.stored}) << c.value;
        } else {
            EXPECT_TRUE(s.actions.empty()) << c.value;
        }
    }
}

// The first eight actions in the file are kept and later ones are ignored, so the order of the
// lines decides which survive.
TEST(ActionList, NinthActionIsDropped) {
    std::string text;
    for (int i = 1; i <= 9; ++i) text += numbered("action = a", i, " | | | | | p.exe\n");
    Settings s = parse_settings(text);
    ASSERT_EQ(s.actions.size(), 8u);
    EXPECT_EQ(s.actions.back().name, "a8");
}

}  // namespace
}  // namespace orlato
