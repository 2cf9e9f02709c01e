// Dictation end to end on Linux: DictationState driven as the host drives it
// (start, key release, finish or Escape), with the real microphone (the
// PulseAudio test server's virtual microphone, fed with spoken sentences),
// real XTEST typing into a GTK text field, and either the real pocketsphinx
// engine or a scripted engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <variant>

#include "base/text.h"
#include "dictation_support.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_rewrite_engine.h"
#include "fakes/fake_speech.h"
#include "typing_support.h"

namespace orlato::desktop {
namespace {

using namespace std::chrono_literals;

// Whether the text holds the (lower-case) words in any letter case: the
// recognizer and the shaping decide the capitals.
bool contains(const std::string& text, std::string_view part) {
    return ascii_lower(text).find(part) != std::string::npos;
}

// A `file://` address of a path, as file managers and chat programs read it
// from text/uri-list.
std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) != 0 || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// Every dictation of the driver uses this one scripted provider.
ProviderBuilder fixed(std::shared_ptr<FakeSpeechProvider> provider) {
    return [provider](const Settings&) -> Result<std::shared_ptr<SpeechProvider>> { return provider; };
}

// The system's parts, with the speech provider replaced.
DriverParts parts(ProviderBuilder provider) {
    DriverParts made;
    made.build_provider = std::move(provider);
    return made;
}

class DictationDesktopTest : public DesktopTest {
protected:
    void SetUp() override {
        ORLATO_REQUIRE_SOUND_SERVER();
        ORLATO_REQUIRE_X_DISPLAY();
        DesktopTest::SetUp();
        set_microphone_muted(false);
        m_field = std::make_unique<GtkField>();
        ASSERT_NE(m_field->window(), 0u) << "the GTK field did not start";
        m_warm_backend = make_capture_backend();
        m_warm_up = std::make_unique<MicrophoneWarmUp>(*m_warm_backend);
    }
    void TearDown() override {
        if (m_driver && HasFailure()) std::cerr << "dictation log:\n" << m_driver->log_text();
        m_driver.reset();
        m_fake_microphone.reset();
        m_warm_up.reset();
        m_field.reset();
        set_microphone_muted(false);
        DesktopTest::TearDown();
    }

    static void set_microphone_muted(bool muted) {
        if (std::getenv("PULSE_SERVER") == nullptr) return;
        command_output(std::string("pactl set-source-mute virtmic ") + (muted ? "1" : "0"));
    }

    Settings settings() const { return dictation_settings(m_folder / "memos"); }

    DictationDriver& driver(DriverParts parts = {}, const Settings* chosen = nullptr) {
        m_driver = std::make_unique<DictationDriver>(chosen != nullptr ? *chosen : settings(), std::move(parts));
        return *m_driver;
    }

    // Plays the samples into the microphone and waits until they are heard.
    void speak(const std::vector<std::int16_t>& samples) {
        MicFeed feed(m_folder, samples);
        ASSERT_TRUE(feed.started()) << "pacat did not start";
        feed.wait();
        // The last fragment still travels through the server.
        std::this_thread::sleep_for(300ms);
    }

    // One dictation as a user holds the key: start, speak, release.
    void dictate(DictationMode mode, const std::vector<std::int16_t>& samples, int action_index = 0) {
        m_driver->start(mode, action_index);
        ASSERT_TRUE(m_driver->wait_listening()) << "the microphone delivered nothing";
        speak(samples);
        m_driver->state().finish();
        ASSERT_TRUE(m_driver->wait_ended()) << "the session did not end";
    }

    // The field's text once it has not changed for a while: typing arrives
    // a moment after the session has sent it.
    std::string settled_text(std::chrono::milliseconds quiet = 700ms) {
        return m_field->settled_text(quiet, 10s);
    }

    std::unique_ptr<GtkField> m_field;
    std::unique_ptr<CaptureBackend> m_warm_backend;
    std::unique_ptr<MicrophoneWarmUp> m_warm_up;
    // A scripted microphone, for the tests that need one; it outlives the driver.
    std::unique_ptr<FakeCaptureBackend> m_fake_microphone;
    std::unique_ptr<DictationDriver> m_driver;
};

// ---------------------------------------------------------------------------
// The real pocketsphinx engine. Recognition details may vary, so these check
// the key words of the sentence and are strict about everything else.

class SphinxDictationTest : public DictationDesktopTest {
protected:
    void SetUp() override {
        if (const auto missing = sphinx_missing()) GTEST_SKIP() << *missing;
        DictationDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_sentence = spoken_sentence();
        ASSERT_FALSE(m_sentence.empty());
        driver();
    }
    std::vector<std::int16_t> m_sentence;
};

struct TypedCase {
    const char* name;
    DictationMode mode;
    bool enter_at_end;
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.name;
}

class SphinxTypingTest : public SphinxDictationTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(SphinxTypingTest, SpokenWordsAreTypedIntoTheField) {
    const TypedCase& c = GetParam();
    dictate(c.mode, joined({m_sentence, silence(0.5)}));
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    EXPECT_TRUE(m_driver->outcomes().empty());

    const std::string text = settled_text();
    EXPECT_TRUE(contains(text, "window")) << text;
    EXPECT_TRUE(contains(text, "door")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.enter_at_end ? 1 : 0) << text;
    EXPECT_EQ(!text.empty() && text.back() == '\n', c.enter_at_end) << text;
    // The host's Enter hotkey is paused exactly around the program's own Enter.
    const std::vector<bool> pauses = c.enter_at_end ? std::vector<bool>{true, false} : std::vector<bool>{};
    EXPECT_EQ(m_driver->pauses(), pauses);
    EXPECT_EQ(m_driver->state().local_dictations(), 1u);
    EXPECT_GE(m_driver->notified(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SphinxTypingTest,
                         testing::Values(TypedCase{"Type", DictationMode::Type, false},
                                         TypedCase{"TypeEnter", DictationMode::TypeEnter, true}),
                         [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

TEST_F(SphinxDictationTest, CaptureReturnsTheTextAndTypesNothing) {
    dictate(DictationMode::Capture, joined({m_sentence, silence(0.5)}));
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    ASSERT_EQ(m_driver->outcomes().size(), 1u);
    const auto* captured = std::get_if<CapturedOutcome>(&m_driver->outcomes()[0]);
    ASSERT_NE(captured, nullptr);
    ASSERT_TRUE(captured->text.has_value());
    EXPECT_TRUE(contains(*captured->text, "window")) << *captured->text;
    EXPECT_TRUE(contains(*captured->text, "door")) << *captured->text;
    EXPECT_EQ(*captured->text, trim_ascii(*captured->text));
    EXPECT_EQ(settled_text(), "");
    EXPECT_EQ(m_driver->state().local_dictations(), 0u);
}

TEST_F(SphinxDictationTest, CancelledDictationTypesNothingFurther) {
    // Two stretches of speech with a pause between them: the first one is
    // recognized and typed while the user goes on speaking, then Escape
    // comes during the second one.
    const auto twice = joined({m_sentence, m_sentence});
    MicFeed feed(m_folder, joined({twice, silence(1.5), twice, silence(1.0)}));
    m_driver->start(DictationMode::Type);
    ASSERT_TRUE(m_driver->wait_listening());
    ASSERT_TRUE(feed.started());
    ASSERT_TRUE(eventually([&] { return contains(m_field->text(), "window"); }, 20s))
        << "the first stretch was not typed while listening; the field holds: " << m_field->text();
    ASSERT_FALSE(feed.finished()) << "the second stretch was over before Escape";
    const std::string before_escape = settled_text(300ms);
    m_driver->state().cancel();
    ASSERT_TRUE(m_driver->wait_ended());
    feed.wait();
    std::this_thread::sleep_for(1500ms);

    EXPECT_EQ(settled_text(), before_escape);
    EXPECT_TRUE(m_driver->outcomes().empty());
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
}

struct MutedCase {
    const char* name;
    bool cancel;
};

void PrintTo(const MutedCase& c, std::ostream* out) {
    *out << c.name;
}

class SphinxMutedTest : public SphinxDictationTest, public testing::WithParamInterface<MutedCase> {};

TEST_P(SphinxMutedTest, MutedMicrophoneIsReportedUnlessCancelled) {
    set_microphone_muted(true);
    m_driver->start(DictationMode::Type);
    ASSERT_TRUE(m_driver->wait_listening());
    speak(joined({m_sentence, silence(0.5)}));
    if (GetParam().cancel)
        m_driver->state().cancel();
    else
        m_driver->state().finish();
    ASSERT_TRUE(m_driver->wait_ended());

    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    EXPECT_EQ(settled_text(), "");
    if (GetParam().cancel) {
        EXPECT_TRUE(m_driver->outcomes().empty());
        return;
    }
    ASSERT_EQ(m_driver->outcomes().size(), 1u);
    const auto* notice = std::get_if<Notice>(&m_driver->outcomes()[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Your microphone sends no sound");
    EXPECT_EQ(notice->message,
              "Orlato heard only silence, so there was nothing to type. Check that the microphone is plugged "
              "in, switched on and turned up, or pick another one under Settings, General, Microphone.");
    EXPECT_TRUE(m_driver->logged("the microphone sent only silence"));
}

INSTANTIATE_TEST_SUITE_P(Ends, SphinxMutedTest,
                         testing::Values(MutedCase{"Released", false}, MutedCase{"Escape", true}),
                         [](const testing::TestParamInfo<MutedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Memos need no recognizer: the sound goes to an MP3 file and the file onto
// the clipboard.

TEST_F(DictationDesktopTest, MemoIsSavedAsMp3OfTheSpokenLengthAndPutOnTheClipboard) {
    auto provider = std::make_shared<FakeSpeechProvider>();
    driver(parts(fixed(provider)));
    const std::vector<std::int16_t> sound =
        sphinx_missing() ? tone(2.0) : joined({spoken_sentence(), silence(0.3)});

    const auto started = std::chrono::steady_clock::now();
    m_driver->start(DictationMode::Memo);
    speak(sound);
    m_driver->state().finish();
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(m_driver->wait_ended());

    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    ASSERT_EQ(m_driver->outcomes().size(), 1u);
    const auto* memo = std::get_if<MemoSavedOutcome>(&m_driver->outcomes()[0]);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->path.parent_path(), m_folder / "memos");
    EXPECT_TRUE(memo->path.filename().string().starts_with("Voice memo ")) << memo->path;
    EXPECT_EQ(memo->path.extension(), ".mp3");
    // Recording begins a moment after the start and the last fragment may be
    // cut, so the length is the time the key was held, give or take.
    EXPECT_NEAR(memo->seconds, held, 0.8);
    EXPECT_EQ(provider->starts_begun(), 0) << "a memo is not recognized";

    const std::filesystem::path decoded = m_folder / "decoded.raw";
    ASSERT_EQ(std::system(("mpg123 -q -s '" + memo->path.string() + "' > '" + decoded.string() + "'").c_str()), 0);
    // 32 kHz out of the encoder; one MP3 frame of slack.
    EXPECT_NEAR(static_cast<double>(read_raw(decoded).size()) / 32000.0, memo->seconds, 1152.0 / 32000.0);

    EXPECT_TRUE(memo->on_clipboard);
    EXPECT_EQ(command_output("xclip -selection clipboard -t text/uri-list -o"), file_uri(memo->path));
    EXPECT_EQ(settled_text(), "");
}

// ---------------------------------------------------------------------------
// A scripted engine: what it hears is fixed, so the session's own behaviour
// is checked exactly.

FakeStreamScript::Answer answer_after(double seconds, std::string text, bool is_final) {
    return {static_cast<std::size_t>(seconds * 16000),
            Result<std::optional<TranscriptEvent>>(TranscriptEvent{std::move(text), is_final})};
}

TEST_F(DictationDesktopTest, LiveTypingShowsEachRevisionAndEndsWithTheFinalText) {
    auto provider = std::make_shared<FakeSpeechProvider>();
    provider->set_gives_partials(true);
    FakeStreamScript script;
    script.answers = {answer_after(0.5, "the quick brown fax", false),
                      answer_after(1.5, "the quick brown fox jumps", false),
                      // The final settles fewer words than the last partial showed.
                      answer_after(2.5, "the quick brown fox", true)};
    provider->set_script(script);
    driver(parts(fixed(provider)));

    m_driver->start(DictationMode::Type);
    ASSERT_TRUE(m_driver->wait_listening());
    EXPECT_TRUE(eventually([&] { return contains(m_field->text(), "brown fax"); }, 5s)) << m_field->text();
    EXPECT_TRUE(eventually([&] { return contains(m_field->text(), "brown fox jumps"); }, 5s)) << m_field->text();
    // The word left standing beyond the final goes while the user still speaks.
    EXPECT_TRUE(eventually(
        [&] {
            const std::string text = m_field->text();
            return contains(text, "brown fox") && !contains(text, "jumps");
        },
        5s))
        << m_field->text();
    EXPECT_TRUE(m_driver->state().is_running());
    m_driver->state().finish();
    ASSERT_TRUE(m_driver->wait_ended());

    const std::string text = settled_text();
    EXPECT_EQ(ascii_lower(trim_ascii(text)), "the quick brown fox") << text;
    EXPECT_TRUE(m_driver->outcomes().empty());
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
}

struct OverlapCase {
    const char* name;
    bool escape;
};

void PrintTo(const OverlapCase& c, std::ostream* out) {
    *out << c.name;
}

class OverlapTest : public DictationDesktopTest, public testing::WithParamInterface<OverlapCase> {};

// The engine takes its time over the first dictation's last words, so that
// dictation is still finishing when the user starts the next one.
TEST_P(OverlapTest, SecondDictationStartsWhileTheFirstFinishes) {
    ScriptedEngine engine(m_folder, {"first words", "second words"}, 2500ms);
    driver(parts(engine.builder()));

    m_driver->start(DictationMode::Type);
    ASSERT_TRUE(m_driver->wait_listening());
    speak(tone(1.5));
    m_driver->state().finish();
    EXPECT_FALSE(m_driver->state().is_running());
    ASSERT_TRUE(eventually([&] { return engine.requests() == 1; }, 10s)) << "the first words were not sent";

    m_driver->start(DictationMode::Type);
    EXPECT_TRUE(m_driver->state().is_running());
    ASSERT_TRUE(m_driver->wait_listening()) << "the second dictation does not listen";
    speak(tone(1.0));
    EXPECT_EQ(settled_text(100ms), "") << "the first dictation was over too soon for this test";
    if (GetParam().escape)
        m_driver->state().cancel();
    else
        m_driver->state().finish();
    ASSERT_TRUE(m_driver->wait_ended());
    // The stand-in's late answers would be typed by now.
    std::this_thread::sleep_for(500ms);

    const std::string text = settled_text();
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    EXPECT_TRUE(m_driver->outcomes().empty());
    if (GetParam().escape) {
        EXPECT_EQ(text, "");
    } else {
        EXPECT_TRUE(contains(text, "first words")) << text;
        EXPECT_TRUE(contains(text, "second words")) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, OverlapTest,
                         testing::Values(OverlapCase{"BothFinish", false}, OverlapCase{"EscapeReachesBoth", true}),
                         [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

struct SilenceCase {
    const char* name;
    DictationMode mode;
};

void PrintTo(const SilenceCase& c, std::ostream* out) {
    *out << c.name;
}

class SilenceLimitTest : public DictationDesktopTest, public testing::WithParamInterface<SilenceCase> {};

// A minute of silence ends the dictation on its own; nobody is there to read
// a search or take an action's result, so the text is typed instead. The
// microphone here is scripted, so that the minute passes at once.
TEST_P(SilenceLimitTest, DictationEndedBySilenceTypesTheText) {
    m_fake_microphone = std::make_unique<FakeCaptureBackend>();
    FakeCaptureBackend& microphone = *m_fake_microphone;
    microphone.set_microphones({FakeMicrophone{"fake", "Fake microphone", false, 16000}}, "fake");
    const auto speech = tone(1.0);
    for (std::size_t at = 0; at < speech.size(); at += 1600)
        microphone.queue_packet({std::vector<std::int16_t>(speech.begin() + at, speech.begin() + at + 1600)});
    for (int i = 0; i < 62 * 10; ++i) microphone.queue_packet({std::vector<std::int16_t>(1600), true});

    auto provider = std::make_shared<FakeSpeechProvider>();
    FakeStreamScript script;
    script.finish_events = {TranscriptEvent{"weather in paris", true}};
    provider->set_script(script);
    Settings chosen = settings();
    chosen.stop_after_silence = 1;
    Action action;
    action.name = "Look it up";
    action.program = "/bin/true";
    chosen.actions = {action};
    DriverParts scripted = parts(fixed(provider));
    scripted.backend = &microphone;
    driver(std::move(scripted), &chosen);

    m_driver->start(GetParam().mode, 0);
    // Nobody releases the key.
    ASSERT_TRUE(m_driver->wait_ended(30s));
    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    EXPECT_TRUE(m_driver->outcomes().empty()) << "the text went to the " << mode_name(GetParam().mode) << " path";
    EXPECT_EQ(ascii_lower(trim_ascii(settled_text())), "weather in paris");
}

INSTANTIATE_TEST_SUITE_P(Modes, SilenceLimitTest,
                         testing::Values(SilenceCase{"Search", DictationMode::Search},
                                         SilenceCase{"Action", DictationMode::Action}),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Editing the selection by a spoken instruction, with a scripted text model.

struct EditCase {
    const char* name;
    const char* field;  // the field's text before, all of it selected; empty: nothing selected
    std::vector<std::string> pieces;
    bool switch_window;  // another window comes to the front while the model works
    const char* notice;  // the message under "Nothing was changed", or null
    const char* after;   // the field's text afterwards
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

class EditingTest : public DictationDesktopTest, public testing::WithParamInterface<EditCase> {};

TEST_P(EditingTest, InstructionEditsTheSelectionOrSaysWhyNot) {
    const EditCase& c = GetParam();
    auto provider = std::make_shared<FakeSpeechProvider>();
    FakeStreamScript script;
    script.finish_events = {TranscriptEvent{"make it formal", true}};
    provider->set_script(script);
    auto model = std::make_shared<FakeRewriteEngine>();
    FakeRewriteScript answer;
    answer.pieces = c.pieces;
    answer.hold = c.switch_window;
    model->add_script(answer);
    DriverParts scripted = parts(fixed(provider));
    scripted.build_rewrite = [model](const Settings&) -> std::shared_ptr<RewriteEngine> { return model; };
    driver(std::move(scripted));
    if (*c.field != '\0') {
        m_field->set_text(c.field);
        m_field->select_all();
    }

    m_driver->start(DictationMode::Command);
    ASSERT_TRUE(m_driver->wait_listening());
    std::this_thread::sleep_for(500ms);
    m_driver->state().finish();
    std::unique_ptr<GtkField> other;
    if (c.switch_window) {
        ASSERT_TRUE(eventually([&] { return model->holding(); }, 10s)) << "the model was not asked";
        other = std::make_unique<GtkField>();
        ASSERT_NE(other->window(), 0u);
        model->release();
    }
    ASSERT_TRUE(m_driver->wait_ended());

    EXPECT_TRUE(m_driver->errors().empty()) << m_driver->error_text();
    if (c.notice != nullptr) {
        ASSERT_EQ(m_driver->outcomes().size(), 1u);
        const auto* notice = std::get_if<Notice>(&m_driver->outcomes()[0]);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->title, "Nothing was changed");
        EXPECT_EQ(notice->message, c.notice);
    } else {
        EXPECT_TRUE(m_driver->outcomes().empty());
    }
    EXPECT_EQ(settled_text(), c.after);
    if (other) {
        EXPECT_EQ(other->text(), "");
    }

    const auto requests = model->requests();
    if (*c.field == '\0') {
        EXPECT_TRUE(requests.empty()) << "the model was asked without a selection";
    } else {
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, RewriteKind::Command);
        EXPECT_EQ(requests[0].text, c.field);
        EXPECT_TRUE(contains(requests[0].instruction, "make it formal")) << requests[0].instruction;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditingTest,
    testing::Values(
        EditCase{"Replaced", "hey you there", {"Good day ", "to you."}, false, nullptr, "Good day to you."},
        EditCase{"NoSelection", "", {"unused"}, false,
                 "Select the text first, then hold the key and say what to do with it.", ""},
        EditCase{"ModelWroteNothing", "hey you there", {}, false, "The model wrote nothing.", "hey you there"},
        EditCase{"WindowChanged", "hey you there", {"Good day to you."}, true,
                 "You moved to another window before the text was ready.", "hey you there"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlato::desktop
