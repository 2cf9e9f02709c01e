#include "core/stt/local/pauses.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/speech_audio.h"

namespace orlato {
namespace {

using namespace testing_support;

constexpr double k_voice = 2000;  // a clear speaking level

// Pushes the audio in session-sized blocks and collects every chunk cut.
std::vector<Chunk> push_all(PauseDetector& detector, const std::vector<std::int16_t>& audio, bool cut_allowed = true,
                            std::uint32_t typical_level = 0) {
    std::vector<Chunk> chunks;
    in_blocks(audio, [&](std::span<const std::int16_t> block) {
        if (auto chunk = detector.push(block, cut_allowed, typical_level)) chunks.push_back(std::move(*chunk));
    });
    return chunks;
}

// Syllables: `on` ms of voice and `off` ms of silence, for `total` ms.
std::vector<std::int16_t> syllables(std::size_t on, std::size_t off, std::size_t total) {
    std::vector<std::int16_t> out;
    while (out.size() < ms(total)) {
        const auto voice = tone(ms(on), k_voice);
        out.insert(out.end(), voice.begin(), voice.end());
        out.resize(out.size() + ms(off), 0);
    }
    return out;
}

// Speech-like: voiced stretches of 200 ms with 100 ms between them. A level
// that never drops, as a pure tone's, would stand on its own floor.
std::vector<std::int16_t> speech(std::size_t total) { return syllables(200, 100, total); }

struct NoCutCase {
    std::string name;
    std::vector<std::int16_t> audio;
    bool cut_allowed;
    friend void PrintTo(const NoCutCase& c, std::ostream* os) { *os << c.name; }
};

class PausesThatDoNotCut : public ::testing::TestWithParam<NoCutCase> {};

TEST_P(PausesThatDoNotCut, KeepEverythingHeld) {
    PauseDetector detector;
    EXPECT_TRUE(push_all(detector, GetParam().audio, GetParam().cut_allowed).empty());
    EXPECT_EQ(detector.held_samples(), GetParam().audio.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PausesThatDoNotCut,
    ::testing::Values(
        NoCutCase{"ContinuousSpeech", tone(ms(20000), k_voice), true},
        // 580 ms gaps stay one frame short of a pause.
        NoCutCase{"SpeechWithShortGaps", syllables(300, 580, 20000), true},
        NoCutCase{"PauseAfterLessThanTwoSeconds", joined({tone(ms(1900), k_voice), silence(ms(1500))}), true},
        // While a chunk is pending (or the last one was slow, or a slow
        // engine holds less than two minutes) the caller forbids cuts.
        NoCutCase{"PauseWhileCutsAreNotAllowed", joined({tone(ms(3000), k_voice), silence(ms(1500))}), false}),
    [](const ::testing::TestParamInfo<NoCutCase>& info) { return info.param.name; });

TEST(Pauses, PauseAfterSpeechCutsAChunkTrimmedToTheSpeech) {
    // 1 s silence, 3 s speech, then a pause: 600 ms of it cut the chunk.
    const auto audio = joined({silence(ms(1000)), tone(ms(3000), k_voice), silence(ms(600))});
    PauseDetector detector;
    const auto chunks = push_all(detector, audio);
    ASSERT_EQ(chunks.size(), 1u);
    // Speech runs from frame 50 to 199; the chunk keeps 10 frames before it
    // and ends 19 frames after the start of the last loud run (196).
    const std::vector<std::int16_t> expected(audio.begin() + 40 * 320, audio.begin() + 215 * 320);
    EXPECT_EQ(chunks[0].samples, expected);
    EXPECT_FALSE(chunks[0].weak);
    EXPECT_FALSE(chunks[0].quiet);
    EXPECT_NEAR(chunks[0].level, k_voice, 50);
    // The last 200 ms of the pause stay to begin the next chunk.
    EXPECT_EQ(detector.held_samples(), 10 * 320u);
}

TEST(Pauses, SpeechHeldBackWhileCutsWereForbiddenGoesInTheNextLongerChunk) {
    const auto first = joined({tone(ms(3000), k_voice), silence(ms(1000))});
    const auto second = joined({tone(ms(3000), k_voice), silence(ms(1000))});
    PauseDetector detector;
    EXPECT_TRUE(push_all(detector, first, false).empty());
    const auto chunks = push_all(detector, second, true);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_GT(chunks[0].samples.size(), ms(6500)) << "both stretches of speech are in one chunk";
}

TEST(Pauses, SilenceAfterASentChunkIsNotKeptAndIsNotSentAtTheEnd) {
    PauseDetector detector;
    ASSERT_EQ(push_all(detector, joined({tone(ms(3000), k_voice), silence(ms(600))})).size(), 1u);
    EXPECT_TRUE(push_all(detector, silence(ms(60000))).empty());
    EXPECT_LE(detector.held_samples(), 20 * 320u);
    EXPECT_FALSE(detector.flush(0).has_value());
    EXPECT_EQ(detector.held_samples(), 0u);
}

struct RestCase {
    std::string name;
    std::vector<std::int16_t> rest;  // sound after the first chunk was cut
    bool weak;
    bool quiet;
    friend void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }
};

class RestAfterACut : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestAfterACut, IsFlaggedByHowMuchSpeechItHolds) {
    PauseDetector detector;
    ASSERT_EQ(push_all(detector, joined({tone(ms(3000), k_voice), silence(ms(600))})).size(), 1u);
    ASSERT_TRUE(push_all(detector, GetParam().rest).empty());
    const auto last = detector.flush(0);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->weak, GetParam().weak);
    EXPECT_EQ(last->quiet, GetParam().quiet);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestAfterACut,
                         ::testing::Values(RestCase{"LongSpeech", speech(3000), false, false},
                                           // Fewer than 50 frames of speech after a cut.
                                           RestCase{"HalfASecond", tone(ms(600), k_voice), true, false},
                                           // Fewer than 10 frames.
                                           RestCase{"AFewFrames", tone(ms(100), k_voice), true, true}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return info.param.name; });

TEST(Pauses, FinalRestShorterThanAQuarterSecondIsDropped) {
    for (const std::size_t samples : {3999u, 4000u}) {
        PauseDetector detector;
        ASSERT_TRUE(push_all(detector, tone(samples, k_voice)).empty());
        EXPECT_EQ(detector.flush(0).has_value(), samples >= k_min_rest_samples) << samples;
    }
}

TEST(Pauses, CoughAloneIsNoSpeech) {
    // 60 ms of loud noise (three frames) between two seconds of silence.
    const auto audio = joined({silence(ms(2000)), noise(ms(60), 8000), silence(ms(2000))});
    EXPECT_FALSE(analyse(audio).has_value());
    PauseDetector detector;
    EXPECT_TRUE(push_all(detector, audio).empty());
    EXPECT_FALSE(detector.flush(0).has_value());
    // One frame more is a short word.
    EXPECT_TRUE(analyse(joined({silence(ms(2000)), noise(ms(80), 8000), silence(ms(2000))})).has_value());
}

struct FlagCase {
    std::string name;
    std::vector<std::int16_t> audio;
    std::uint32_t typical_level;
    bool weak;
    bool quiet;
    friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
};

class ChunkFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ChunkFlags, JudgeTheSpeech) {
    const FlagCase& c = GetParam();
    const auto chunk = send_chunk(c.audio, false, false, c.typical_level);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->weak, c.weak);
    EXPECT_EQ(chunk->quiet, c.quiet);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkFlags,
    ::testing::Values(
        FlagCase{"ClearSpeech", speech(2000), 0, false, false},
        FlagCase{"VeryLowSpeech", tone(ms(2000), 60), 0, true, true},
        // 300 ms of speech is fewer than 25 active frames.
        FlagCase{"ShortWord", joined({silence(ms(1000)), tone(ms(300), k_voice), silence(ms(1000))}), 0, true, false},
        // Speech that stands less than three times above the background.
        FlagCase{"SpeechInLoudNoise",
                 joined({noise(ms(1000), 1000, 1), mixed(tone(ms(2000), k_voice), noise(ms(2000), 1000, 2)),
                         noise(ms(1000), 1000, 3)}),
                 0, true, false},
        // Below 15 % of the user's learned level: someone else talking.
        FlagCase{"FarBelowTheTypicalLevel", speech(2000), 20000, true, true},
        FlagCase{"AtTheTypicalLevel", speech(2000), 10000, false, false}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(Pauses, WindowPeakIgnoresRunsShorterThanFourFrames) {
    const std::vector<float> click = {0, 900, 900, 900, 0, 0};
    EXPECT_EQ(window_peak(click), 0);
    const std::vector<float> word = {0, 500, 700, 600, 800, 0};
    EXPECT_EQ(window_peak(word), 500);
    EXPECT_EQ(window_peak(std::vector<float>{100, 100, 100}), 0);
}

TEST(Pauses, SpeechToTheVeryEndKeepsEverySample) {
    const auto audio = joined({silence(ms(500)), tone(ms(1000) + 100, k_voice)});
    const auto found = analyse(audio);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, 15 * 320u);
    EXPECT_EQ(found->end, audio.size()) << "including the samples past the last whole frame";
}

}  // namespace
}  // namespace orlato
