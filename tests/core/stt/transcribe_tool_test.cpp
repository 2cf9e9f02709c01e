/*
 * Runs the transcribe tool on small WAV files with a fake speech provider and checks the lines it
 * prints and the error it ends with. A ToolFixture holds the settings, a temporary folder, the
 * fake and the collected lines; a test writes the file, scripts the fake, calls run and then
 * compares shapes(), which strips the varying times. The script and any build or start error must
 * be in place before run, because the whole transcription happens inside that call.
 */
#include "core/stt/transcribe_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "core/audio/wav.h"
#include "fakes/fake_speech.h"
#include "support/temp_name.h"

namespace orlato {
namespace {

TEST(TimedLine, RightAlignsTheMillisecondsInSix) {
    EXPECT_EQ(timed_line(0, "done"), "[     0 ms] done");
    EXPECT_EQ(timed_line(12345, "x"), "[ 12345 ms] x");
    // Six is a minimum width: a seventh digit widens the bracket and no digit is cut off.
    EXPECT_EQ(timed_line(1234567, "x"), "[1234567 ms] x");
}

// A plain struct and not a gtest fixture, so that a test can create a fresh one for each row of
// its table.
struct ToolFixture {
    ToolFixture() {
        folder = testing_support::unique_temp_path("orlato-transcribe-test-");
        std::filesystem::create_directories(folder);
        settings.provider = Provider::Local;
        settings.model = "whisper-base";
        settings.languages = {"sl-SI"};
    }
    ~ToolFixture() {
        std::error_code ignored;
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the test program.
        std::filesystem::remove_all(folder, ignored);
    }
    Status run(const std::filesystem::path& wav) {
        return run_transcribe_tool(settings, wav, [this](std::string_view line) { lines.emplace_back(line); },
                                   [this](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> {
                                       // A set build_error makes the factory fail, which is how a
                                       // test reaches the error path before any provider exists.
                                       if (build_error) return std::unexpected(*build_error);
                                       return provider;
                                   });
    }
    // The lines with the milliseconds blanked, after checking their form.
    std::vector<std::string> shapes() const {
        std::vector<std::string> out;
        const std::regex stamp(R"(^\[ *\d{1,6} ms\] )");
        for (const std::string& line : lines) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            // The bracket and six places fill positions 0 to 6, so " ms] " starts at 7 and the
            // text at 12, as in "[   512 ms] done".
            EXPECT_EQ(line.find(" ms] "), 7u) << line;
            out.push_back(line.substr(12));
        }
        return out;
    }

    std::filesystem::path folder;
    Settings settings;
    std::shared_ptr<FakeSpeechProvider> provider = std::make_shared<FakeSpeechProvider>();
    std::optional<Error> build_error;
    std::vector<std::string> lines;
};

TEST(TranscribeTool, FeedsInRealTimeAndPrintsOnlyFinals) {
    ToolFixture f;
    const std::vector<std::int16_t> samples(8000 + 100, 7);  // half a second and a short last block
    ASSERT_TRUE(write_wav(f.folder / "in.wav", samples, 16000));
    FakeStreamScript script;
    // An event that is not final must leave no line, whether it comes from a feed, as here, or
    // from finish, as "partial" below.
    script.answers.push_back({1600, std::optional<TranscriptEvent>{TranscriptEvent{"guess", false}}});
    script.answers.push_back({3200, std::optional<TranscriptEvent>{TranscriptEvent{"Dober", true}}});
    script.finish_events = {{" dan.", true}, {"partial", false}};
    f.provider->set_script(script);

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.run(f.folder / "in.wav"));
    const auto took = std::chrono::steady_clock::now() - before;
    // The five full blocks of 1600 samples last 100 ms each at 16000 samples a second. A tool that
    // fed the file as fast as it could read it would finish well before that.
    EXPECT_GE(took, std::chrono::milliseconds(500));

    EXPECT_EQ(f.shapes(), (std::vector<std::string>{"local whisper-base ready", "Dober", " dan.", "done"}));
    EXPECT_EQ(f.provider->last_languages(), (std::vector<std::string>{"sl-SI"}));
    const auto record = f.provider->stream(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->samples(), samples);
    const auto pieces = record->pieces();
    // 8100 samples make five blocks of 1600 and one of 100, which is passed on short and not
    // padded.
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces.back().size(), 100u);
    EXPECT_TRUE(record->finished());
}

// Each row fails one stage, and its lines are what was printed up to then, so none ends in "done".
// The ready line is missing only when the build fails, which puts building the provider before
// reading the file. In the last row the stream gives its text before finish fails, and that text
// must still be printed.
TEST(TranscribeTool, StopsAtTheFirstError) {
    const Error build_failed{ErrorKind::TranscriptionSetup, "\"x\" is not a local model Orlato knows"};
    const Error start_failed{ErrorKind::Transcription, "starting the engine for Whisper base failed: gone"};
    const Error feed_failed{ErrorKind::Transcription, "the local engine failed: recognition stopped early"};
    const Error finish_failed{ErrorKind::Transcription, "the local engine failed: out of memory"};
    const struct {
        std::string name;
        bool write_file;
        std::optional<Error> build, start;
        FakeStreamScript script;
        Error expected;
        std::vector<std::string> lines;
    } cases[] = {
        {"build", true, build_failed, std::nullopt, {}, build_failed, {}},
        {"missing file", false, std::nullopt, std::nullopt, {}, Error{}, {"local whisper-base ready"}},
        {"start", true, std::nullopt, start_failed, {}, start_failed, {"local whisper-base ready"}},
        {"feed", true, std::nullopt, std::nullopt, FakeStreamScript{{{0, std::unexpected(feed_failed)}}, {}, {}, {}},
         feed_failed, {"local whisper-base ready"}},
        {"finish", true, std::nullopt, std::nullopt,
         FakeStreamScript{{}, {{"Last words.", true}}, std::unexpected(finish_failed), {}}, finish_failed,
         {"local whisper-base ready", "Last words."}},
    };
    for (const auto& c : cases) {
        ToolFixture f;
        if (c.write_file) {
            // 1600 samples are a single block, which keeps the real-time feeding of each row to
            // about 100 ms.
            ASSERT_TRUE(write_wav(f.folder / "in.wav", std::vector<std::int16_t>(1600, 1), 16000));
        }
        f.build_error = c.build;
        if (c.start) f.provider->fail_next_start(*c.start);
        f.provider->set_script(c.script);
        const Status status = f.run(f.folder / "in.wav");
        // Must be an ASSERT, since reading error() from a successful status is undefined.
        ASSERT_FALSE(status.has_value()) << c.name;
        if (c.write_file) {
            EXPECT_EQ(status.error(), c.expected) << c.name;
        } else {
            // Only the beginning is compared, because the folder's name differs from run to run;
            // the expected Error of that row goes unused.
            EXPECT_TRUE(status.error().text.starts_with("reading ")) << status.error().text;
        }
        EXPECT_EQ(f.shapes(), c.lines) << c.name;
    }
}

}  // namespace
}  // namespace orlato
