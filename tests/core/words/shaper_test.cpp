#include "core/words/shaper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "core/words/case_style.h"

namespace orlato {
namespace {

constexpr const char* k_email = "someone@example.com";

// The table most tests use: spoken formatting on, two snippets whose triggers
// share their first words, and dictionary words.
PhraseTable full_table() {
    Settings settings;
    settings.snippets = {
        {"my email", k_email},
        {"my address", "1 Main St"},
        {"my address at work", "9 Work Rd"},
    };
    settings.words = {{"iPhone", "eye phone"}, {"GitHub", "get hub"}};
    return *build_phrase_tables(settings).full;
}

std::string shape_whole(const PhraseTable& table, std::string_view text) {
    Shaper shaper(table);
    std::string out = shaper.push(text);
    return out + shaper.finish();
}

std::string shape_pieces(const PhraseTable& table, const std::vector<std::string>& pieces) {
    Shaper shaper = new_shaper(table);
    std::string out;
    for (const std::string& piece : pieces) out += shaper.push(piece);
    return out + shaper.finish();
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
};

void expect_cases(const PhraseTable& table, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape_pieces(table, c.pieces), c.expected);
    }
}

TEST(Shaper, WorkedExamples) {
    expect_cases(full_table(), {
        {"a case command opening the dictation drops the lone period", {"Snake case user id."}, "user_id"},
        {"a command after a word is not heard",
         {"Please use camel case get user name, thanks"},
         "Please use camel case get user name, thanks"},
        {"a line break said as its own piece",
         {"First point.", " New line.", " Second point"},
         "First point.\nSecond point"},
        {"a snippet that is the whole dictation loses the period", {"My email."}, k_email},
    });
}

TEST(Shaper, DictionaryWords) {
    expect_cases(full_table(), {
        {"any letter case gives the user's spelling", {"iphone and IPHONE"}, "iPhone and iPhone"},
        {"the sounds-like words", {"my eye phone"}, "my iPhone"},
        {"any word separators between the spoken words", {"eye-phone, Eye\u00A0Phone, eye_phone"},
         "iPhone, iPhone, iPhone"},
        {"a word inside a longer word is left alone", {"iphones"}, "iphones"},
        {"punctuation between the spoken words breaks the phrase", {"eye, phone"}, "eye, phone"},
        {"the punctuation around is kept", {"(get hub)!"}, "(GitHub)!"},
    });
}

TEST(Shaper, SnippetsAndTieBreaks) {
    expect_cases(full_table(), {
        {"the longest trigger wins", {"Send it to my address at work please."}, "Send it to 9 Work Rd please."},
        {"the shorter trigger when the longer is not said", {"Send it to my address now."},
         "Send it to 1 Main St now."},
        {"a snippet opening a longer dictation keeps what follows", {"My email. Thanks"},
         std::string(k_email) + ". Thanks"},
        {"a snippet opening the dictation without a period", {"My email"}, k_email},
        {"a snippet after a word keeps the period", {"Write to my email."}, std::string("Write to ") + k_email + "."},
    });

    // Same length: the table order decides, snippets before commands before
    // dictionary words.
    Settings settings;
    settings.snippets = {{"new line", "SNIPPET"}};
    settings.words = {{"Newline Inc", "new line"}};
    const PhraseTable table = *build_phrase_tables(settings).full;
    expect_cases(table, {{"the snippet before the command", {"New line."}, "SNIPPET"}});
    expect_cases(*build_phrase_tables(settings).without_snippets, {
        {"the command before the dictionary word", {"Okay. New line."}, "Okay.\n"},
        {"the dictionary word where the command's rule refuses", {"Okay. New line please."},
         "Okay. Newline Inc please."},
    });
}

TEST(Shaper, FallsBackToAShorterMatchWhenTheLongerIsRefused) {
    // "new paragraph" matches further than the dictionary word "NEW", but it is
    // not said on its own here, so the word's own spelling applies.
    Settings settings;
    settings.words = {{"NEW", ""}};
    expect_cases(*build_phrase_tables(settings).full, {
        {"shorter dictionary word", {"New paragraph please."}, "NEW paragraph please."},
        {"the longer command when its rule accepts", {"New paragraph."}, "\n\n"},
    });
}

TEST(Shaper, LineBreakCommands) {
    expect_cases(full_table(), {
        {"new paragraph alone", {"New paragraph"}, "\n\n"},
        {"the space before is removed and the spaces after dropped",
         {"Done.", " New paragraph.", "   Next one"},
         "Done.\n\nNext one"},
        {"the same within one piece", {"Done. \t New paragraph.   Next one"}, "Done.\n\nNext one"},
        {"newline spelled as one word", {"Hi.", " Newline!", " There"}, "Hi.\nThere"},
        {"line feeds already typed stay", {"Hi.\nnew line"}, "Hi.\n\n"},
        {"after a word it is typed as words", {"Type a new line."}, "Type a new line."},
        {"followed by more words it is typed as words", {"New line please."}, "New line please."},
        {"a mark glued to a word is not a sentence end", {"New line.txt"}, "New line.txt"},
        {"white space after a break is dropped but a word ends that", {"New line. Hello big world"},
         "\nHello big world"},
        {"a line feed sets the sentence state", {"Hello\n", "new line. Next"}, "Hello\n\nNext"},
    });
}

TEST(Shaper, CaseCommands) {
    expect_cases(full_table(), {
        {"all caps after a pause", {"All caps hello world. Bye"}, "HELLO WORLD. Bye"},
        {"all caps after a sentence", {"Okay.", " All caps hello world. Bye"}, "Okay. HELLO WORLD. Bye"},
        {"caps keeps spaces and punctuation inside words", {"All caps user.name is \u00E9l\u00E8ve!"},
         "USER.NAME IS \u00C9L\u00C8VE!"},
        {"camel case after a clause mark keeps the period", {"Name: camel case get user name."},
         "Name: getUserName."},
        {"kebab case", {"Kebab case Main Menu Item"}, "main-menu-item"},
        {"snake case drops apostrophes", {"Snake case don\u2019t STOP now."}, "dont_stop_now"},
        {"one-word spellings", {"Snakecase a b. Camelcase c d. Kebabcase e f. Allcaps g h."},
         "a_b. cD. e-f. G H."},
        {"a comma or colon after the command", {"Snake case, user id."}, "user_id"},
        {"the scope ends at a comma", {"Hi. Snake case user id, please"}, "Hi. user_id, please"},
        {"the scope ends at a line feed", {"Snake case user id\nmore"}, "user_id\nmore"},
        {"the lone period is kept when the command does not open the dictation", {"Hi. Snake case user id."},
         "Hi. user_id."},
        {"nothing after the command", {"Snake case"}, "Snake case"},
        {"no white space after the command", {"Snake case."}, "Snake case."},
        {"no word in the scope", {"Snake case ... ok"}, "Snake case ... ok"},
        {"the scope does not start after a line feed", {"Snake case\nuser id"}, "Snake case\nuser id"},
    });
}

TEST(Shaper, SpokenFormattingOffTypesCommandsAsWords) {
    Settings settings;
    settings.spoken_formatting = false;
    settings.words = {{"iPhone", ""}};
    const PhraseTable table = *build_phrase_tables(settings).full;
    expect_cases(table, {
        {"line break", {"Hello.", " New line.", " More"}, "Hello. New line. More"},
        {"case", {"Snake case user id."}, "Snake case user id."},
    });
}

TEST(Shaper, PushHoldsBackWhatMightStillBeAPhrase) {
    struct PushCase {
        const char* name;
        std::string text;
        std::string returned;
        std::string pending;
    };
    const PushCase cases[] = {
        {"a word at the very end and the white space before it", "Hello big wor", "Hello big", " wor"},
        {"white space at the end", "Hello.  ", "Hello.", "  "},
        {"a trailing new line command", "Okay. New line", "Okay.", " New line"},
        {"a new line command with its period", "Okay. New line.", "Okay.", " New line."},
        {"the start of a longer snippet trigger", "Call my address ", "Call", " my address "},
        {"a case command whose scope is not ended yet", "Sure. Snake case user id", "Sure.", " Snake case user id"},
        {"a snippet opening the dictation with its period", "My email.", "", "My email."},
        {"decided phrases come out at once", "Take my eye phone. Next", "Take my iPhone.", " Next"},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shaper shaper(full_table());
        EXPECT_EQ(shaper.push(c.text), c.returned);
        EXPECT_EQ(shaper.pending_text(), c.pending);
    }
}

TEST(Shaper, TrailingNewLineIsDecidedByMoreTextOrFinish) {
    {
        Shaper shaper(full_table());
        EXPECT_EQ(shaper.push("Okay. New line"), "Okay.");
        EXPECT_EQ(shaper.finish(), "\n");
    }
    {
        Shaper shaper(full_table());
        EXPECT_EQ(shaper.push("Okay. New line"), "Okay.");
        EXPECT_EQ(shaper.push(" of text."), " New line of text.");
        EXPECT_EQ(shaper.finish(), "");
    }
}

TEST(Shaper, StateAndTrimFlagCarryOverBetweenPushes) {
    Shaper shaper(full_table());
    EXPECT_EQ(shaper.state(), ShapeState::Start);
    EXPECT_EQ(shaper.push("Done, "), "Done,");
    EXPECT_EQ(shaper.state(), ShapeState::Clause);
    EXPECT_EQ(shaper.push("new paragraph. "), "\n\n");
    EXPECT_EQ(shaper.state(), ShapeState::SentenceEnd);
    EXPECT_TRUE(shaper.pending_trim());
    EXPECT_EQ(shaper.push("  next. "), "next.");
    EXPECT_FALSE(shaper.pending_trim());
    EXPECT_EQ(shaper.finish(), " ");
    // Finishing starts a new stream.
    EXPECT_EQ(shaper.state(), ShapeState::Start);
    EXPECT_EQ(shaper.push("My email. Hi"), std::string(k_email) + ".");
}

TEST(Shaper, APhraseSplitAcrossPushesIsStillFound) {
    expect_cases(full_table(), {
        {"inside a word", {"Send to my add", "ress at wo", "rk."}, "Send to 9 Work Rd."},
        {"between the words", {"Send to my address", " at work."}, "Send to 9 Work Rd."},
        {"between the words and marks", {"Ok. Snake case", ", user ", "id", "."}, "Ok. user_id."},
        {"a character cut between its bytes", {"All caps \xC3", "\xA9t\xC3", "\xA9."}, "\xC3\x89T\xC3\x89"},
    });
}

// Pushing a text in any pieces and finishing gives what pushing it whole gives.
TEST(Shaper, PiecesGiveTheSameResultAsTheWholeText) {
    const PhraseTable table = full_table();
    const std::string texts[] = {
        "First point. New line. Second point",
        "Snake case user id. Then all caps hello world. Bye",
        "Send it to my address at work, or my address. New paragraph.  Thanks, camel case get user name!",
        "My email. New line, my eye\u00A0phone \u2014 iphone\u2026 Kebab case Stra\u00DFe caf\u00E9 \u2019s end\n",
        "Hello\nnew line\n\nall caps, \u00E9t\u00E9:  new paragraph. \t kebab case x.y z.",
        "New line",
        "My email.",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string whole = shape_whole(table, text);
        // Every cut into two pieces, at any byte.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            ASSERT_EQ(shape_pieces(table, {text.substr(0, cut), text.substr(cut)}), whole) << "cut at " << cut;
        }
        // One byte at a time, and a few random cuts into many pieces.
        std::vector<std::string> bytes;
        for (char c : text) bytes.emplace_back(1, c);
        EXPECT_EQ(shape_pieces(table, bytes), whole);
        std::mt19937 random(7);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::string> pieces;
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 6)(random);
                pieces.push_back(text.substr(at, length));
                at += length;
            }
            ASSERT_EQ(shape_pieces(table, pieces), whole) << "round " << round;
        }
    }
}

TEST(Shaper, InvalidUtf8BecomesReplacementCharacters) {
    const PhraseTable table = full_table();
    EXPECT_EQ(shape_whole(table, "a\xFF iphone\xC3"), "a\xEF\xBF\xBD iPhone\xEF\xBF\xBD");
    EXPECT_EQ(shape_pieces(table, {"\xF0\x9F", "", "x", "\xED\xA0\x80 all caps \xE2\x82"}),
              "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD all caps \xEF\xBF\xBD");
    // Any bytes at all: never a crash, and always well-formed output.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Shaper shaper(table);
        std::string out;
        for (int piece = 0; piece < 5; ++piece) {
            std::string bytes;
            const int length = std::uniform_int_distribution<int>(0, 12)(random);
            for (int i = 0; i < length; ++i) {
                bytes.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
            }
            if (piece == 2) bytes += " new line. snake case ";
            out += shaper.push(bytes);
        }
        out += shaper.finish();
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(CaseStyle, UpperCasesBeyondAscii) {
    EXPECT_EQ(apply_case_style(CaseStyle::Caps, U"\u00E9t\u00E9 \u03C9 \u0434\u0430 \u00DF 1"),
              U"\u00C9T\u00C9 \u03A9 \u0414\u0410 \u00DF 1");
    EXPECT_EQ(apply_case_style(CaseStyle::Camel, U"\u00C9T\u00C9 \u00E9t\u00E9 9x"), U"\u00E9t\u00E9\u00C9t\u00E99x");
}

}  // namespace
}  // namespace orlato
