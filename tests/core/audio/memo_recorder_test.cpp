/*
 * Drives record_memo from queued microphone samples to the encoder call, with the services around
 * it replaced by fakes and by lambdas over fixture fields. A test queues audio with speak(), sets
 * taken names, failures or session flags, and then calls record(). The outcome is an error, an
 * empty optional when nothing is to be kept, or the saved path and length. The fixture also notes
 * which folders were created and which files were removed.
 */
#include "core/audio/memo_recorder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>

#include "base/path_text.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_mp3_encoder.h"
#include "fakes/fake_recording_file.h"

namespace orlato {
namespace {

class MemoRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 16000}, {"usb", "USB", false, 44100}},
                                  "mic-1");
        m_session.stop_after_silence = 0;
    }

    // Queues samples of the amplitude in packets of 1,600 and the stop.
    void speak(std::size_t samples, std::int16_t amplitude) {
        // The last packet holds the remainder: 4,799 samples go out as 1,600, 1,600 and 1,599.
        // Even indexes carry the negated amplitude, so a recording starts with a negative sample.
        for (std::size_t at = 0; at < samples; at += 1600) {
            std::vector<std::int16_t> packet(std::min<std::size_t>(1600, samples - at));
            for (std::size_t i = 0; i < packet.size(); ++i)
                packet[i] = static_cast<std::int16_t>(i % 2 ? amplitude : -amplitude);
            m_backend.queue_packet({packet});
        }
    }

    Result<std::optional<MemoSaved>> record() {
        // The stop is asked for before recording starts: the stream hands out
        // everything the fake microphone has captured, then ends.
        MemoServices services{
            m_backend,
            m_encoder,
            [this]() -> Result<SampleFile> {
                if (m_file_failure) return fail(*m_file_failure);
                return SampleFile(std::make_unique<FakeRecordingFile>());
            },
            [this](const std::filesystem::path& folder) -> Status {
                m_created.push_back(folder);
                if (m_folder_failure) return fail(*m_folder_failure);
                return {};
            },
            [this](const std::filesystem::path& path) {
                return m_taken.count(path_to_utf8(path.filename())) > 0;
            },
            [this](const std::filesystem::path& path) { m_removed.push_back(path); },
            [] { return LocalTime{2026, 3, 7, 10, 5, 3}; },
        };
        // m_session outlives the call, so a flag such as cancelled stays set for later record()
        // calls in the same test, while this one is written anew each time.
        m_session.stop_requested = m_stop_at_once;
        return record_memo(MemoRequest{m_microphone, m_folder}, m_session, services);
    }

    FakeCaptureBackend m_backend;
    FakeMp3Encoder m_encoder;
    CaptureSession m_session;
    std::string m_microphone;
    std::filesystem::path m_folder = path_from_utf8("memos");
    std::set<std::string> m_taken;
    std::optional<std::string> m_file_failure;
    std::optional<std::string> m_folder_failure;
    std::vector<std::filesystem::path> m_created;
    std::vector<std::filesystem::path> m_removed;
    bool m_stop_at_once = true;
};

TEST_F(MemoRecorderTest, SavesARaisedRecordingUnderTheFirstFreeName) {
    // 24,000 samples at 16 kHz make the 1.5 seconds expected below, and the single taken name
    // pushes the memo to the "(2)" suffix.
    speak(24000, 100);
    m_taken = {"Voice memo 2026-03-07 10.05.03.mp3"};
    auto saved = record();
    ASSERT_TRUE(saved) << saved.error().text;
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->path, m_folder / "Voice memo 2026-03-07 10.05.03 (2).mp3");
    EXPECT_DOUBLE_EQ((*saved)->seconds, 1.5);
    EXPECT_EQ(m_created, std::vector<std::filesystem::path>{m_folder});
    EXPECT_EQ(m_encoder.last_path, (*saved)->path);
    EXPECT_EQ(m_encoder.last_rate, 16000u);
    ASSERT_EQ(m_encoder.samples.size(), 24000u);
    EXPECT_EQ(m_encoder.samples[0], -3160);  // a whisper raised 31.6 times
    EXPECT_EQ(m_backend.counts().closed, 1);
}

TEST_F(MemoRecorderTest, RecordsAtTheMicrophonesOwnRate) {
    // This microphone is listed at 44,100 Hz, so 44,100 samples are exactly one second. Treated as
    // 16 kHz audio they would come out as about 2.76 seconds.
    m_microphone = "usb";
    speak(44100, 5000);
    auto saved = record();
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(m_encoder.last_rate, 44100u);
    EXPECT_DOUBLE_EQ((*saved)->seconds, 1.0);
}

TEST_F(MemoRecorderTest, KeepsNothingShortOrCancelled) {
    // 0.3 seconds at 16 kHz is 4,800 samples, so this recording is one sample short.
    speak(4799, 1000);  // just under 0.3 seconds
    auto saved = record();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);

    speak(16000, 1000);
    // A full second is long enough to keep, so the cancellation alone explains the empty result.
    // Dropping a memo is a success without a value, not an error. The encoder and folder checks
    // below cover both runs, because nothing resets those records in between.
    m_session.cancelled = true;
    saved = record();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
    EXPECT_EQ(m_encoder.calls, 0);
    EXPECT_TRUE(m_created.empty());
}

enum class Fault { Microphone, TemporaryFile, Folder, Encoder };

// The error is the whole expected text, including any prefix that names the failed step. An MP3
// has to be removed only when the encoder fails, as the other faults stop the memo before there is
// one.
struct FaultCase {
    Fault fault;
    const char* error;
    bool removes_mp3;
};

// Printed into the test's name, which must read the same on every run.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.error;
}

class MemoFailureTest : public MemoRecorderTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(MemoFailureTest, CarriesItsStepAndTheMemoKind) {
    const FaultCase& c = GetParam();
    speak(16000, 1000);
    switch (c.fault) {
        case Fault::Microphone:
            m_backend.fail_next_open("Access is denied");
            break;
        case Fault::TemporaryFile:
            m_file_failure = "No space left on device";
            break;
        case Fault::Folder:
            m_folder_failure = "Permission denied";
            break;
        case Fault::Encoder:
            m_encoder.failure = "this edition of Windows has no MP3 encoder; install the Media Feature Pack";
            break;
    }
    auto saved = record();
    ASSERT_FALSE(saved);
    // Kind and text are compared together, so a failure that keeps its text but loses the Memo
    // kind is caught too.
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, c.error}));
    // A partial MP3 file is removed; nothing else was written.
    EXPECT_EQ(m_removed.size(), c.removes_mp3 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemoFailureTest,
    testing::Values(
        FaultCase{Fault::Microphone, "opening the microphone: Access is denied", false},
        FaultCase{Fault::TemporaryFile,
                  "the recording could not be kept in the temporary folder: No space left on device", false},
        FaultCase{Fault::Folder, "creating memos: Permission denied", false},
        FaultCase{Fault::Encoder,
                  "this edition of Windows has no MP3 encoder; install the Media Feature Pack", true}),
    // Names by fault, so each case keeps the same test name from run to run.
    [](const testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the error
        // texts with their spaces could not serve. The return after the switch covers a value
        // outside the enumerators.
        switch (info.param.fault) {
            case Fault::Microphone: return std::string("Microphone");
            case Fault::TemporaryFile: return std::string("TemporaryFile");
            case Fault::Folder: return std::string("Folder");
            case Fault::Encoder: return std::string("Encoder");
        }
        return std::string("Unknown");
    });

}  // namespace
}  // namespace orlato
