/*
 * Runs record_memo against fakes for the microphone, the encoder and the file system, and checks
 * what is saved, kept, removed or reported. A test queues sound with speak(), sets the faults it
 * wants and calls record(), which builds the services from the fixture's members. Afterwards it
 * looks at the result, the created and removed paths, the samples the encoder got and the files
 * written. The clock is fixed, so file names are known in advance.
 */
#include "core/audio/memo_recorder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <set>

#include "base/path_text.h"
#include "core/audio/wav.h"
#include "fakes/fake_capture.h"
#include "fakes/fake_mp3_encoder.h"
#include "fakes/fake_recording_file.h"

namespace orlato {
namespace {

// A file written into a string of the test, or failing with a set text.
class MemoryWriter final : public FileWriter {
public:
    MemoryWriter(std::string& bytes, const std::optional<std::string>& failure)
        : m_bytes(bytes), m_failure(failure) {}
    Status write(std::string_view bytes) override {
        // Fails before anything is appended, so the file's entry stays empty.
        if (m_failure) return fail(*m_failure);
        m_bytes.append(bytes);
        return {};
    }
    Status finish() override { return {}; }

private:
    // Both refer to members of the fixture, which outlive the writer; the test can still read the
    // bytes once the recorder has destroyed it.
    std::string& m_bytes;
    const std::optional<std::string>& m_failure;
};

// Holds the fakes, the fault switches and the record of what was done. A test may call record()
// more than once; the lists and the encoder's count then add up over the calls.
class MemoRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        m_backend.set_microphones({{"mic-1", "Built-in", false, 16000}, {"usb", "USB", false, 44100}},
                                  "mic-1");
        m_session.stop_after_silence = 0;
    }

    // Queues samples of the amplitude in packets of 1,600 and the stop.
    void speak(std::size_t samples, std::int16_t amplitude) {
        for (std::size_t at = 0; at < samples; at += 1600) {
            // The last packet takes what is left: 4,799 samples become packets of 1,600, 1,600 and
            // 1,599.
            std::vector<std::int16_t> packet(std::min<std::size_t>(1600, samples - at));
            for (std::size_t i = 0; i < packet.size(); ++i)
                packet[i] = static_cast<std::int16_t>(i % 2 ? amplitude : -amplitude);
            m_backend.queue_packet({packet});
        }
    }

    // Makes one recording with the current settings. The result has three forms: an error, success
    // with an empty optional when there was nothing to keep, and success with the saved memo.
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
                // Noted before the fault is looked at, so m_created also lists folders that could
                // not be made.
                m_created.push_back(folder);
                // Only the memo folder fails. The folder for unsaved memos can still be created,
                // which lets a test reach the fallback.
                if (m_folder_failure && folder == m_folder) return fail(*m_folder_failure);
                return {};
            },
            [this](const std::filesystem::path& path) {
                // Compares the file name alone, so a taken name counts as taken in every folder.
                return m_taken.count(path_to_utf8(path.filename())) > 0;
            },
            [this](const std::filesystem::path& path) { m_removed.push_back(path); },
            [] { return LocalTime{2026, 3, 7, 10, 5, 3}; },
            m_unsaved,
            [this](const std::filesystem::path& path) -> Result<std::unique_ptr<FileWriter>> {
                // Indexing creates the entry. References into a std::map stay valid when other
                // entries are added, so the writer may hold on to it.
                return std::make_unique<MemoryWriter>(m_written[path], m_writer_failure);
            },
        };
        m_session.stop_requested = m_stop_at_once;
        return record_memo(MemoRequest{m_microphone, m_folder}, m_session, services);
    }

    FakeCaptureBackend m_backend;
    FakeMp3Encoder m_encoder;
    CaptureSession m_session;
    // Empty leads to "mic-1" at 16,000 Hz; "usb" records at 44,100 Hz.
    std::string m_microphone;
    std::filesystem::path m_folder = path_from_utf8("memos");
    std::set<std::string> m_taken;
    std::optional<std::string> m_file_failure;
    std::optional<std::string> m_folder_failure;
    std::vector<std::filesystem::path> m_created;
    std::vector<std::filesystem::path> m_removed;
    // Turned off where the microphone is to fail, so that the failed read ends the recording and
    // not the stop.
    bool m_stop_at_once = true;
    std::filesystem::path m_unsaved = path_from_utf8("data") / "Unsaved memos";
    std::optional<std::string> m_writer_failure;
    std::map<std::filesystem::path, std::string> m_written;
};

// The cases write paths with "/"; the recorder joins them with the system's
// own separator, a backslash on Windows.
std::string with_system_slashes(std::string text) {
    // On Windows the separator is a wide character. It is plain ASCII on either system, so the
    // cast loses nothing.
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& c : text) {
        if (c == '/') c = separator;
    }
    return text;
}

// The samples speak() queues.
std::vector<std::int16_t> spoken(std::size_t samples, std::int16_t amplitude) {
    std::vector<std::int16_t> out(samples);
    // The sign pattern starts anew with each packet of 1,600, as in speak(), and the first sample
    // is negative.
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(i % 1600 % 2 ? amplitude : -amplitude);
    return out;
}

TEST_F(MemoRecorderTest, SavesARaisedRecordingUnderTheFirstFreeName) {
    // 24,000 samples at 16,000 Hz are 1.5 seconds. The first one is -100, which the largest gain
    // turns into -3,160.
    speak(24000, 100);
    m_taken = {"Voice memo 2026-03-07 10.05.03.mp3"};
    auto saved = record();
    ASSERT_TRUE(saved) << saved.error().text;
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->path, m_folder / "Voice memo 2026-03-07 10.05.03 (2).mp3");
    EXPECT_DOUBLE_EQ((*saved)->seconds, 1.5);
    // A memo that was saved leaves the folder for unsaved memos uncreated.
    EXPECT_EQ(m_created, std::vector<std::filesystem::path>{m_folder});
    EXPECT_EQ(m_encoder.last_path, (*saved)->path);
    EXPECT_EQ(m_encoder.last_rate, 16000u);
    ASSERT_EQ(m_encoder.samples.size(), 24000u);
    EXPECT_EQ(m_encoder.samples[0], -3160);  // a whisper raised 31.6 times
    EXPECT_EQ(m_backend.counts().closed, 1);
}

TEST_F(MemoRecorderTest, RecordsAtTheMicrophonesOwnRate) {
    m_microphone = "usb";
    // One second at this microphone's rate; counted at 16,000 Hz it would come out as about 2.76
    // seconds.
    speak(44100, 5000);
    auto saved = record();
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(m_encoder.last_rate, 44100u);
    EXPECT_DOUBLE_EQ((*saved)->seconds, 1.0);
}

TEST_F(MemoRecorderTest, KeepsNothingShortOrCancelled) {
    // At 16,000 Hz the limit of 0.3 seconds is 4,800 samples, so this is one too few.
    speak(4799, 1000);  // just under 0.3 seconds
    auto saved = record();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);

    // Long enough to be saved, so only the cancelling can be the reason that nothing is.
    speak(16000, 1000);
    m_session.cancelled = true;
    saved = record();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
    EXPECT_EQ(m_encoder.calls, 0);
    // Covers both calls: a recording that is dropped does not even create the memo folder.
    EXPECT_TRUE(m_created.empty());
}

enum class Fault { Microphone, TemporaryFile, Folder, Encoder };

struct FaultCase {
    Fault fault;
    const char* error;
    // True only for the encoder fault, the one case where a partial file may stand at the memo's
    // path.
    bool removes_mp3;
};

// Printed into the test's name, which must read the same on every run.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.error;
}

class MemoFailureTest : public MemoRecorderTest, public testing::WithParamInterface<FaultCase> {};

// The error depends on whether there is a recording to rescue. Without a microphone or a temporary
// file it gives the reason alone; when the folder or the encoder fails, it also names the WAV file
// that now holds the recording.
TEST_P(MemoFailureTest, CarriesItsStepAndTheMemoKind) {
    const FaultCase& c = GetParam();
    speak(16000, 1000);
    // The faults are set before record(), because the services read them during that call.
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
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, with_system_slashes(c.error)}));
    // A partial MP3 file is removed; nothing else was written.
    EXPECT_EQ(m_removed.size(), c.removes_mp3 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemoFailureTest,
    testing::Values(
        FaultCase{Fault::Microphone, "opening the microphone: Access is denied", false},
        FaultCase{Fault::TemporaryFile,
                  "the recording could not be kept in the temporary folder: No space left on device", false},
        FaultCase{Fault::Folder,
                  "creating memos: Permission denied. The recording was kept in data/Unsaved memos/Voice memo "
                  "2026-03-07 10.05.03.wav.",
                  false},
        FaultCase{Fault::Encoder,
                  "this edition of Windows has no MP3 encoder; install the Media Feature Pack. The recording was "
                  "kept in data/Unsaved memos/Voice memo 2026-03-07 10.05.03.wav.",
                  true}),
    // Names by fault, so each case keeps the same test name from run to run.
    [](const testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the error
        // texts could not serve.
        switch (info.param.fault) {
            case Fault::Microphone: return std::string("Microphone");
            case Fault::TemporaryFile: return std::string("TemporaryFile");
            case Fault::Folder: return std::string("Folder");
            case Fault::Encoder: return std::string("Encoder");
        }
        // Reached only by a value outside the enum; it gives every path a return value.
        return std::string("Unknown");
    });

TEST_F(MemoRecorderTest, AMemoThatCannotBeWrittenKeepsTheRawRecordingAsAWav) {
    speak(24000, 100);
    // Only the WAV name is taken. The MP3 therefore keeps its plain name, while the kept recording
    // gets the "(2)".
    m_taken = {"Voice memo 2026-03-07 10.05.03.wav"};
    m_encoder.failure = "encoding the MP3 failed: No space left on device";
    auto saved = record();
    ASSERT_FALSE(saved);
    const std::filesystem::path kept = m_unsaved / "Voice memo 2026-03-07 10.05.03 (2).wav";
    EXPECT_EQ(saved.error().text, "encoding the MP3 failed: No space left on device. The recording was kept in " +
                                      path_to_utf8(kept) + ".");
    // The order matters: the folder for unsaved memos is created only after the memo itself has
    // failed.
    EXPECT_EQ(m_created, (std::vector<std::filesystem::path>{m_folder, m_unsaved}));
    // The partial MP3 goes; the WAV holds the recording as it was captured,
    // not raised.
    EXPECT_EQ(m_removed, std::vector<std::filesystem::path>{m_folder / "Voice memo 2026-03-07 10.05.03.mp3"});
    // Checked before the indexing below, which would otherwise add an empty entry for a missing
    // file.
    ASSERT_EQ(m_written.count(kept), 1u);
    auto samples = parse_wav(m_written[kept]);
    ASSERT_TRUE(samples) << samples.error().text;
    EXPECT_EQ(*samples, spoken(24000, 100));
}

struct KeepFailureCase {
    const char* name;
    bool no_folder;
    std::optional<std::string> writer_failure;
    // The end of the error text without its full stop, which the test adds.
    std::string reason;
    bool removes_wav;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const KeepFailureCase& c, std::ostream* out) { *out << c.name; }

class MemoKeepFailureTest : public MemoRecorderTest, public testing::WithParamInterface<KeepFailureCase> {};

// Two faults in a row: the memo folder cannot be created, and then the fallback fails as well. The
// error must give both reasons, since the user is left with no file.
TEST_P(MemoKeepFailureTest, SaysTheRecordingIsLostToo) {
    const KeepFailureCase& c = GetParam();
    speak(16000, 1000);
    m_folder_failure = "No space left on device";
    // An empty path means that the system offers no folder for unsaved memos.
    if (c.no_folder) m_unsaved.clear();
    m_writer_failure = c.writer_failure;
    auto saved = record();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, with_system_slashes("creating memos: No space left on device. "
                                                                         "The recording could not be kept either: " +
                                                                         c.reason + ".")}));
    // Without a folder no WAV is begun, so there is nothing to remove.
    EXPECT_EQ(m_removed.size(), c.removes_wav ? 1u : 0u) << "a partial WAV is removed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoKeepFailureTest,
    testing::Values(KeepFailureCase{"NoFolderForIt", true, std::nullopt, "there is no folder for it on this system",
                                    false},
                    KeepFailureCase{"WritingFails", false, "No space left on device",
                                    "writing data/Unsaved memos/Voice memo 2026-03-07 10.05.03.wav: No space left "
                                    "on device",
                                    true}),
    [](const testing::TestParamInfo<KeepFailureCase>& info) { return std::string(info.param.name); });

// The result is an error although an MP3 was saved, so that the user learns the recording stopped
// early and where its first part is.
TEST_F(MemoRecorderTest, AMicrophoneThatFailsPartwaySavesWhatWasRecorded) {
    speak(24000, 1000);
    m_stop_at_once = false;
    m_backend.fail_reads_after_packets("reading from the microphone: Connection terminated");
    auto saved = record();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo,
                                    with_system_slashes("reading from the microphone: Connection terminated. What was "
                                                        "recorded until then was saved as memos/Voice memo "
                                                        "2026-03-07 10.05.03.mp3.")}));
    // All 1.5 seconds queued before the failure reach the encoder.
    EXPECT_EQ(m_encoder.samples.size(), 24000u);
}

TEST_F(MemoRecorderTest, AMicrophoneThatFailsAtOnceSavesNothing) {
    // 1,600 samples are 0.1 seconds, below the 0.3 needed for a memo, so the error gives the
    // microphone's failure and names no file.
    speak(1600, 1000);
    m_stop_at_once = false;
    m_backend.fail_reads_after_packets("reading from the microphone: Connection terminated");
    auto saved = record();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (Error{ErrorKind::Memo, "reading from the microphone: Connection terminated"}));
    EXPECT_EQ(m_encoder.calls, 0);
}

}  // namespace
}  // namespace orlato
