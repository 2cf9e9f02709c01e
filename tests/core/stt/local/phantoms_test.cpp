#include "core/stt/local/phantoms.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orlato {
namespace {

struct CleanCase {
    std::string name;
    std::string text;
    std::string cleaned;
    friend void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }
};

class CleanText : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanText, RemovesSoundsAndMarkupOnly) { EXPECT_EQ(clean_text(GetParam().text), GetParam().cleaned); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanText,
    ::testing::Values(
        CleanCase{"BracketedSound", "[Music]", ""},
        CleanCase{"MusicNotes", "\u266A \u266A", ""},
        CleanCase{"ParenthesisedSound", "(applause)", ""},
        CleanCase{"StarredAction", "*laughs*", ""},
        CleanCase{"EmptyMarkup", "<i></i>", ""},
        CleanCase{"Arithmetic", "2 * 3 * 4", "2 * 3 * 4"},
        CleanCase{"StarsInsideAWord", "a*b*c", "ac"},
        CleanCase{"LoneStar", "rated 5* hotel", "rated 5* hotel"},
        CleanCase{"WholeTextInParentheses", "(speaking Spanish)", ""},
        CleanCase{"SpeakersOwnParentheses", "I said (quietly) yes", "I said (quietly) yes"},
        CleanCase{"EmptyParentheses", "call f() now", "call f() now"},
        CleanCase{"TwoWordNoise", "Well (Clears  Throat) fine", "Well fine"},
        CleanCase{"NoiseWordAmongOthers", "Yes (door clicking loudly) no", "Yes no"},
        CleanCase{"HeartHasNoClosingBracket", "<3", "<3"},
        CleanCase{"MarkupAroundWords", "<b>bold</b> text", "bold text"},
        CleanCase{"MarkupBeyondAscii", "<\u00FCber>gut", "gut"},
        CleanCase{"ComparisonIsNotMarkup", "if a < b and c > d", "if a < b and c > d"},
        CleanCase{"SelfClosingTagStays", "a <br/> b", "a <br/> b"},
        CleanCase{"NestedBrackets", "Hello [noise [more]] world", "Hello world"},
        CleanCase{"StrayClosingBracket", "Hello ] world", "Hello world"},
        CleanCase{"UnclosedBracketHidesTheRest", "Hello [inaudible and more", "Hello"},
        CleanCase{"WhiteSpaceCollapsed", "  lots \t of\u00A0 space ", "lots of space"},
        CleanCase{"OnlyPunctuation", "...", ""},
        CleanCase{"LettersBeyondAscii", "\u00BFQu\u00E9 tal?", "\u00BFQu\u00E9 tal?"}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return info.param.name; });

struct ReplyCase {
    std::string name;
    std::string json;
    bool weak;
    std::string text;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class ReplyText : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyText, KeepsWhatTheServerIsSureOf) {
    const auto reply = nlohmann::json::parse(GetParam().json, nullptr, false);
    ASSERT_FALSE(reply.is_discarded());
    EXPECT_EQ(reply_text(reply, GetParam().weak), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyText,
    ::testing::Values(
        ReplyCase{"PlainText", R"j({"text":" Hello\n world [Music]"})j", false, "Hello world"},
        ReplyCase{"NoText", R"j({"language":"en"})j", false, ""},
        ReplyCase{"NotAnObject", R"j(["hello"])j", false, ""},
        ReplyCase{"EmptySegmentsFallBackToText", R"j({"segments":[],"text":"hi"})j", false, "hi"},
        ReplyCase{"NoSpeechDropsASegmentEvenWhenLoud",
                  R"j({"text":"x","segments":[{"text":" One.","no_speech_prob":0.1},
                     {"text":" Thanks.","no_speech_prob":0.7}]})j",
                  false, "One."},
        ReplyCase{"LowProbabilityKeptInALoudChunk",
                  R"j({"segments":[{"text":" One.","avg_logprob":-2.0},{"text":" Two.","avg_logprob":-0.3}]})j", false,
                  "One. Two."},
        ReplyCase{"LowProbabilityDroppedInAWeakChunk",
                  R"j({"segments":[{"text":" One.","avg_logprob":-2.0},{"text":" Two.","avg_logprob":-0.3}]})j", true,
                  "Two."},
        ReplyCase{"SoundOnlySegmentLeftOut", R"j({"segments":[{"text":" Yes."},{"text":" (coughs)"},{"text":" No."}]})j",
                  false, "Yes. No."},
        ReplyCase{"FiguresThatAreNotNumbersCountAsMissing",
                  R"j({"segments":[{"text":" Kept.","no_speech_prob":"0.9","avg_logprob":null},{"no_speech_prob":0.1}]})j",
                  true, "Kept."}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

struct RepeatCase {
    std::string name;
    std::string text;
    std::string transcript;
    bool rejected;
    friend void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }
};

class Repeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeats, RejectEchoesInWeakChunks) {
    EXPECT_EQ(repeats(GetParam().text, GetParam().transcript), GetParam().rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repeats,
    ::testing::Values(RepeatCase{"OneWordOverAndOver", "the the the", "", true},
                      RepeatCase{"StartsWithARepeat", "go go now", "", false},
                      RepeatCase{"TwoWordsTwice", "Go now, go now.", "", true},
                      RepeatCase{"SixWordsNotInThrees", "a b c a b d", "", false},
                      RepeatCase{"EndOfTheDictationSoFar", "And then we left.", "We met. And then we left.", true},
                      RepeatCase{"LastWordsOnly", "we left", "and then We left", true},
                      RepeatCase{"NotTheEnd", "we met", "We met. And then we left.", false},
                      RepeatCase{"LongerThanTheTranscript", "then we left", "left", false},
                      RepeatCase{"SingleNewWord", "hello", "", false},
                      RepeatCase{"NoWords", "...", "...", false}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

struct ClosingCase {
    std::string name;
    std::string text;
    bool rejected;
    friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
};

class Closing : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(Closing, RejectsStockPhrasesInQuietChunks) { EXPECT_EQ(closing(GetParam().text), GetParam().rejected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Closing,
    ::testing::Values(ClosingCase{"ThankYou", "Thank you.", true},
                      ClosingCase{"ThankYouForTheReport", "Thank you for the report.", false},
                      ClosingCase{"CreditAnywhere", "Subtitles by the community", true},
                      ClosingCase{"SubtitlingSite", "Amara.org", true},
                      ClosingCase{"SlovenianWithCaron", "Najlep\u0161a hvala!", true},
                      ClosingCase{"GermanCredit", "Untertitel im Auftrag des ZDF", true},
                      ClosingCase{"OneWordAnswer", "No.", true},
                      ClosingCase{"SentenceStartingWithOkay", "Okay, let's go.", false}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

TEST(Words, SplitAtEverythingButLettersAndDigits) {
    EXPECT_EQ(words("Thank you!"), (std::vector<std::string>{"thank", "you"}));
    EXPECT_EQ(words("it\u2019s 5pm"), (std::vector<std::string>{"it", "s", "5pm"}));
}

}  // namespace
}  // namespace orlato
