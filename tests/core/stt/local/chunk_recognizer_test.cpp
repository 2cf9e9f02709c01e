/*
 * Checks how ChunkRecognizer turns chunks of audio into a transcript: what it asks the engine,
 * when it settles on a language, and which answers it drops or how it joins them. A test queues
 * replies on a ScriptedExchange, passes chunks to recognize() and compares the returned text and
 * the recorded requests. The order of the chunks matters, because each result depends on the
 * transcript and the languages heard before it. The last language, the latency and the typical
 * level live in LocalShared, which the test holds as well and can preset or inspect.
 */
#include "core/stt/local/chunk_recognizer.h"

#include <gtest/gtest.h>

#include "support/scripted_exchange.h"

namespace orlato {
namespace {

using testing_support::detect_request;
using testing_support::probabilities_request;
using testing_support::ScriptedExchange;
using testing_support::text_request;
using Lines = std::vector<std::string>;

// The samples are all zero, so weak, quiet and level are whatever the test says and are not
// measured from the audio. Only the length is real: at 16000 samples a second, 8.0 seconds give
// 128000 samples and 7.99 stay below that.
Chunk chunk_of(double seconds, bool weak = false, bool quiet = false, float level = 1000) {
    Chunk chunk;
    chunk.samples.assign(static_cast<std::size_t>(seconds * 16000), 0);
    chunk.weak = weak;
    chunk.quiet = quiet;
    chunk.level = level;
    return chunk;
}

// Owns the scripted exchange and the shared state together with the recognizer, so a test can
// queue replies between chunks and inspect both afterwards.
struct Fixture {
    // The kind changes what the recognizer may ask: a weak chunk in a foreign language is asked
    // again with Whisper but dropped with Llama. The parameters languages and prompt hide the
    // members of the same name, so the moves take from the parameters.
    explicit Fixture(std::vector<std::string> languages, ExchangeKind kind = ExchangeKind::Whisper,
                     std::string prompt = "")
        : exchange(std::make_shared<ScriptedExchange>(kind)),
          shared(std::make_shared<LocalShared>()),
          languages(std::move(languages)),
          prompt(std::move(prompt)) {}
    // Each call makes a new recognizer with an empty transcript on the same exchange and shared
    // state.
    ChunkRecognizer recognizer() { return ChunkRecognizer(exchange, shared, languages, prompt); }

    std::shared_ptr<ScriptedExchange> exchange;
    std::shared_ptr<LocalShared> shared;
    std::vector<std::string> languages;
    std::string prompt;
};

// With one language there is nothing to choose, so a loud chunk is sent in it directly together
// with the prompt. A weak chunk goes out as auto first, to find out whether it was that language
// at all.
TEST(ChunkRecognizer, OneLanguageSendsEveryLoudChunkWithItAndChecksWeakOnesWithAuto) {
    Fixture f({"en-US"}, ExchangeKind::Whisper, "Orlato.");
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text(" Hello there.");
    // The engine's leading space is trimmed. The space in front of the later results is added by
    // the recognizer, because the transcript is no longer empty.
    EXPECT_EQ(r.recognize(chunk_of(3)), "Hello there.");
    // A weak chunk heard as English is taken from the first answer.
    f.exchange->reply_text("Fine.", "english");
    EXPECT_EQ(r.recognize(chunk_of(1, true)), " Fine.");
    // A weak chunk heard as German is asked again in English (mode 1).
    f.exchange->reply_text("Gut.", "german");
    f.exchange->reply_text("Good.", "english");
    EXPECT_EQ(r.recognize(chunk_of(1, true)), " Good.");
    // Four requests for three chunks: the German answer costs a second one. The requests for weak
    // chunks carry neither the prompt nor the transcript.
    EXPECT_EQ(f.exchange->requests(),
              (Lines{text_request("en", "Orlato."), detect_request("auto"), detect_request("auto"),
                     detect_request("en")}));
    // The rejected German text must not reach the transcript.
    EXPECT_EQ(r.transcript(), "Hello there. Fine. Good.");
    EXPECT_EQ(f.shared->last_language(), "en");
}

TEST(ChunkRecognizer, WeakChunkInAnotherLanguageIsDroppedOnLlama) {
    Fixture f({"en-US"}, ExchangeKind::Llama);
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("Hallo.", "german");
    // An empty text is a success without words, not an error.
    EXPECT_EQ(r.recognize(chunk_of(1, true)), "");
    EXPECT_EQ(f.exchange->requests().size(), 1u);
    EXPECT_EQ(r.transcript(), "");
    // A dropped chunk must not teach the shared state its language.
    EXPECT_EQ(f.shared->last_language(), std::nullopt);
}

// One English and one German answer settle nothing; the second German one does. From then on the
// chunk is sent as de instead of auto, which is why the fourth reply needs no language.
TEST(ChunkRecognizer, WithoutLanguagesSettlesAfterTwoAgreeingChunks) {
    Fixture f({});
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("One.", "english");
    f.exchange->reply_text("Zwei.", "german");
    f.exchange->reply_text("Drei.", "german");
    f.exchange->reply_text("Vier.");
    EXPECT_EQ(r.recognize(chunk_of(2)), "One.");
    EXPECT_EQ(r.fixed_language(), std::nullopt);
    EXPECT_EQ(r.recognize(chunk_of(2)), " Zwei.");
    EXPECT_EQ(r.fixed_language(), std::nullopt);
    EXPECT_EQ(r.recognize(chunk_of(2)), " Drei.");
    EXPECT_EQ(r.fixed_language(), "de");
    EXPECT_EQ(r.recognize(chunk_of(2)), " Vier.");
    // Each request carries the transcript so far as its context, growing by one answer at a time.
    EXPECT_EQ(f.exchange->requests(),
              (Lines{detect_request("auto"), detect_request("auto", "One."), detect_request("auto", "One. Zwei."),
                     text_request("de", "One. Zwei. Drei.")}));
}

// The limit includes 8.0 itself. A chunk just below it leaves the language open, as a single short
// answer is not enough.
TEST(ChunkRecognizer, EightSecondsOfOneLanguageSettleItAtOnce) {
    const struct {
        double seconds;
        bool settled;
    } cases[] = {{7.99, false}, {8.0, true}};
    for (const auto& c : cases) {
        Fixture f({"en-US", "sl-SI"});
        ChunkRecognizer r = f.recognizer();
        f.exchange->reply_text("Dober dan.", "slovenian");
        EXPECT_EQ(r.recognize(chunk_of(c.seconds)), "Dober dan.");
        EXPECT_EQ(r.fixed_language().has_value(), c.settled) << c.seconds;
    }
}

// The engine hears Dutch, which is not among the two languages set, so the text cannot simply be
// accepted. A second request asks for probabilities, and the choice is made between English and
// German alone.
TEST(ChunkRecognizer, ForeignDetectionIsDecidedByTheProbabilities) {
    const struct {
        std::string name;
        double en, de;
        Lines requests;
        std::string text;
        // Empty when two chunks with the same outcome still leave the language open.
        std::optional<std::string> settled_after_second;
    } cases[] = {
        // German wins clearly over the asked English: a third request in German.
        {"other language wins", 0.05, 0.8,
         {detect_request("auto"), probabilities_request("en"), text_request("de")}, "Hallo Welt.", "de"},
        // English, the asked one, wins: the mode-2 answer's text is kept.
        {"asked language wins", 0.9, 0.05, {detect_request("auto"), probabilities_request("en")}, "Hello world.",
         "en"},
        // Too close to call: the text stays, but nothing settles.
        {"not confident", 0.5, 0.3, {detect_request("auto"), probabilities_request("en")}, "Hello world.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f({"en-US", "de-DE"});
        ChunkRecognizer r = f.recognizer();
        f.exchange->reply_text("Hallo world.", "dutch");
        // Dutch gets 0.9 here, at least as much as either listed language in each row, and still
        // must not win, because it is not one of the fixture's languages.
        f.exchange->reply({{"text", "Hello world."}, {"language_probabilities", {{"en", c.en}, {"de", c.de}, {"nl", 0.9}}}});
        // Queued just where a third request follows, so that replies and requests stay in step for
        // the second chunk.
        if (c.requests.size() == 3) f.exchange->reply_text("Hallo Welt.");
        EXPECT_EQ(r.recognize(chunk_of(2)), c.text) << c.name;
        // Has to be compared before the second chunk, whose requests are added to the same list.
        EXPECT_EQ(f.exchange->requests(), c.requests) << c.name;
        // The same outcome once more settles the language only when the choice was confident.
        f.exchange->reply_text("Hallo world.", "dutch");
        f.exchange->reply({{"text", "Hello world."}, {"language_probabilities", {{"en", c.en}, {"de", c.de}}}});
        if (c.requests.size() == 3) f.exchange->reply_text("Hallo Welt.");
        // The text is not compared, since the second result differs from the first by the joining
        // space; it is enough that the request succeeded.
        ASSERT_TRUE(r.recognize(chunk_of(2)).has_value()) << c.name;
        EXPECT_EQ(r.fixed_language(), c.settled_after_second) << c.name;
    }
}

// English stands first in the list, but the language used last is de, so the probabilities are
// asked with de. The answer confirms it, and its text is kept without a third request.
TEST(ChunkRecognizer, ProbabilitiesAskThePreviousLanguageFirst) {
    Fixture f({"en-US", "de-DE"});
    f.shared->set_last_language("de");
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("Hallo.", "dutch");
    f.exchange->reply({{"text", "Hallo."}, {"language_probabilities", {{"de", 0.7}}}});
    EXPECT_EQ(r.recognize(chunk_of(2)), "Hallo.");
    EXPECT_EQ(f.exchange->requests(), (Lines{detect_request("auto"), probabilities_request("de")}));
}

// Japanese text is joined without a space even after English. The second Japanese answer settles
// the language, and from then on the reported english of the last reply no longer counts.
TEST(ChunkRecognizer, SpacelessLanguagesJoinWithoutASpace) {
    Fixture f({"en-US", "ja-JP"});
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("Hello.", "english");
    f.exchange->reply_text("こんにちは。", "japanese");
    f.exchange->reply_text("元気です。", "japanese");
    f.exchange->reply_text("Bye now.", "english");
    EXPECT_EQ(r.recognize(chunk_of(2)), "Hello.");
    EXPECT_EQ(r.recognize(chunk_of(2)), "こんにちは。");
    EXPECT_EQ(r.recognize(chunk_of(2)), "元気です。");
    EXPECT_EQ(r.fixed_language(), "ja");
    // Once Japanese is settled every chunk is sent as Japanese and joined without a space.
    EXPECT_EQ(r.recognize(chunk_of(2)), "Bye now.");
    EXPECT_EQ(r.transcript(), "Hello.こんにちは。元気です。Bye now.");
}

// The reverse order shows that the space depends on the language of the new chunk and not on the
// text before it.
TEST(ChunkRecognizer, EnglishAfterJapaneseGetsASpace) {
    Fixture f({"en-US", "ja-JP"});
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("こんにちは。", "japanese");
    f.exchange->reply_text("Hello.", "english");
    EXPECT_EQ(r.recognize(chunk_of(2)), "こんにちは。");
    EXPECT_EQ(r.recognize(chunk_of(2)), " Hello.");
}

// Each row starts from the transcript "It is a fine day." Weak chunks are dropped when they repeat
// its end or consist of one word repeated; "go go now" passes because it brings something new.
// Closing phrases and credits are dropped when quiet, while the same "Thank you." passes when
// loud.
TEST(ChunkRecognizer, SuspectChunksAreFiltered) {
    const struct {
        std::string name;
        bool weak, quiet;
        std::string text;
        std::string result;
    } cases[] = {
        {"weak repetition of the transcript end", true, false, "a fine day", ""},
        {"weak word said over and over", true, false, "the the the", ""},
        {"weak new words pass", true, false, "go go now", " go go now"},
        {"quiet closing phrase", false, true, "Thank you.", ""},
        {"loud closing phrase passes", false, false, "Thank you.", " Thank you."},
        {"quiet credit", false, true, "Subtitles by the community", ""},
    };
    for (const auto& c : cases) {
        Fixture f({"en-US"});
        ChunkRecognizer r = f.recognizer();
        f.exchange->reply_text("It is a fine day.");
        ASSERT_EQ(r.recognize(chunk_of(2)), "It is a fine day.");
        // Reported as English so that a weak chunk is taken from this answer; the filter then
        // decides the result, not a second request.
        f.exchange->reply_text(c.text, "english");
        EXPECT_EQ(r.recognize(chunk_of(1, c.weak, c.quiet)), c.result) << c.name;
    }
}

TEST(ChunkRecognizer, RequestErrorIsTheResult) {
    Fixture f({"en-US"});
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_error("connection refused");
    const ChunkResult result = r.recognize(chunk_of(2));
    // error() may be read only when there is no value, so the test has to stop here otherwise.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (Error{ErrorKind::Transcription, "the local engine failed: connection refused"}));
}

// An answer that arrives after a restart still gives its text, but its waiting time would include
// the restart and must not be stored as the latency.
TEST(ChunkRecognizer, AnAnswerAfterARestartLeavesTheLatencyAsItWas) {
    Fixture f({"en-US"});
    f.shared->last_latency_ms = 777;
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_after_restart("Late words.");
    EXPECT_EQ(r.recognize(chunk_of(2)), "Late words.");
    EXPECT_EQ(f.shared->last_latency_ms, 777u);
    f.exchange->reply_text("On time.");
    EXPECT_EQ(r.recognize(chunk_of(2)), " On time.");
    // A scripted reply comes back almost at once, so a measured latency falls far below the 777
    // set at the start.
    EXPECT_LT(f.shared->last_latency_ms, 777u);
}

// The reply [Music] leaves no text. The preset fr is not in the fixture's list, so storing the
// reported English would show at once.
TEST(ChunkRecognizer, NoTextLeavesTheSharedLanguageAndLevelAlone) {
    Fixture f({"en-US", "de-DE"});
    f.shared->set_last_language("fr");
    ChunkRecognizer r = f.recognizer();
    f.exchange->reply_text("[Music]", "english");
    EXPECT_EQ(r.recognize(chunk_of(2)), "");
    EXPECT_EQ(f.shared->last_language(), "fr");
    // Zero means that no level has been learned yet.
    EXPECT_EQ(f.shared->typical_level, 0u);
}

// The first level is taken as it is; later ones move the value a quarter of the way. From 1000, a
// chunk at 2000 gives 1000 + 1000 / 4 = 1250. The weak chunk at 4000 changes nothing. The last one
// gives 1250 * 3 / 4 + 0.5 / 4 = 937.625, rounded to 938.
TEST(ChunkRecognizer, LearnsTheTypicalLevelFromLoudChunksWithText) {
    Fixture f({"en-US"});
    ChunkRecognizer r = f.recognizer();
    const struct {
        bool weak;
        float level;
        std::uint32_t typical;
    } steps[] = {{false, 1000, 1000}, {false, 2000, 1250}, {true, 4000, 1250}, {false, 0.5f, 938}};
    for (const auto& step : steps) {
        f.exchange->reply_text(step.weak ? "weak words" : "loud words " + std::to_string(step.level), "english");
        ASSERT_TRUE(r.recognize(chunk_of(1, step.weak, false, step.level)).has_value());
        EXPECT_EQ(f.shared->typical_level, step.typical) << step.level;
    }
    // A new fixture is needed because the first has already learned a level. Here 0.2 is the first
    // one and would round to 0, the value that stands for nothing learned.
    Fixture g({"en-US"});
    ChunkRecognizer tiny = g.recognizer();
    g.exchange->reply_text("soft");
    ASSERT_TRUE(tiny.recognize(chunk_of(1, false, false, 0.2f)).has_value());
    EXPECT_EQ(g.shared->typical_level, 1u);  // never 0 once learned
}

}  // namespace
}  // namespace orlato
